/*
 * Judges navigations, new-window requests and downloads for a window's page. The free functions
 * decide from the request and the app's origins alone; NavigationPolicy adds what needs memory,
 * namely the shell's expected navigations, the rate of external opens and the page's download
 * count. Resulting work goes to the UI queue, while the verdict returns to the caller at once.
 */
#include "host/core/navigation_policy.hpp"

#include <algorithm>
#include <utility>

#include "host/browser/link_target.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host::core {

namespace {

using browser::LinkTarget;

// Engines report an address in their serialisation ("https://app.example/" for
// "https://app.example"); compared as the URL standard serialises it.
std::string normalised(std::string_view address) {
    auto parsed = url::parse(address);
    // An address that doesn't parse is compared as the text it came as.
    return parsed ? parsed->href() : std::string(address);
}

}  // namespace

NavigationDecision decide_navigation(const NavigationRequest& request,
                                     const std::vector<std::string>& own_origins) {
    if (request.shell_initiated) return NavigationDecision::Allow;
    // The address is judged only when all four conditions hold: a person's gesture, no redirect,
    // the main frame and a new document. A click inside an embedded frame, for example, passes
    // whatever its address.
    if (!request.user_initiated || request.redirect || !request.main_frame ||
        !request.new_document) {
        return NavigationDecision::Allow;
    }
    switch (browser::classify_link(request.url, own_origins)) {
        case LinkTarget::Shell:
        case LinkTarget::Page:
            return NavigationDecision::Allow;
        case LinkTarget::External:
            return NavigationDecision::CancelAndOpenExternally;
        case LinkTarget::Refused:
            break;
    }
    return NavigationDecision::Cancel;
}

NewWindowDecision decide_new_window(const NewWindowRequest& request,
                                    const std::vector<std::string>& own_origins) {
    // Checked before the address, so a script can't replace the page even with one of the app's
    // own addresses.
    if (!request.user_initiated) return NewWindowDecision::Ignore;
    switch (browser::classify_link(request.url, own_origins)) {
        case LinkTarget::Shell:
            return NewWindowDecision::NavigateHere;
        case LinkTarget::External:
            return NewWindowDecision::OpenExternally;
        case LinkTarget::Page:
        case LinkTarget::Refused:
            break;
    }
    return NewWindowDecision::Ignore;
}

bool allows_download(const DownloadRequest& request, const std::vector<std::string>& own_origins) {
    // A gesture is enough on whatever page it happens; without one, both the top frame and an app
    // page are required.
    if (request.user_initiated) return true;
    return request.main_frame &&
           browser::classify_link(request.page_url, own_origins) == LinkTarget::Shell;
}

bool OpenRate::take(Clock::time_point now) {
    // Tokens grow with the time passed, fractions included: 3 s after the last call adds 3 / 2 =
    // 1.5. From a full 8, eight opens at one instant leave 0 and a ninth is refused; 2 s later one
    // more may go.
    if (last_ && now > *last_) {
        tokens_ +=
            std::chrono::duration<double>(now - *last_) / std::chrono::duration<double>(kInterval);
        if (tokens_ > kBurst) tokens_ = kBurst;
    }
    // Moves forward only, so a time that isn't later earns nothing and the same stretch isn't
    // counted twice. It moves on refusals too, as their time is already in the tokens.
    if (!last_ || now > *last_) last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
}

NavigationPolicy::NavigationPolicy(std::vector<std::string> own_origins,
                                   std::shared_ptr<UiQueue> queue, Platform platform, Now now)
    : own_origins_(std::move(own_origins)),
      queue_(std::move(queue)),
      platform_(std::move(platform)),
      now_(std::move(now)) {}

void NavigationPolicy::expect_own_navigation(std::string_view url) {
    own_navigations_.push_back(normalised(url));
}

bool NavigationPolicy::take_own_navigation(std::string_view url) {
    // Finds the oldest match. With a, b and c expected and b reported, a and b are dropped and c
    // stays.
    auto it = std::find(own_navigations_.begin(), own_navigations_.end(), normalised(url));
    if (it == own_navigations_.end()) return false;
    // Any older expectation was superseded by a navigation the engine never reported.
    own_navigations_.erase(own_navigations_.begin(), it + 1);
    return true;
}

bool NavigationPolicy::allow_navigation(NavigationRequest request) {
    // Uses up the expectation, so ask once for each navigation the engine reports; a second call
    // for the same one is judged like a page's own.
    if (take_own_navigation(request.url)) request.shell_initiated = true;
    switch (decide_navigation(request, own_origins_)) {
        case NavigationDecision::Allow:
            return true;
        case NavigationDecision::CancelAndOpenExternally:
            (void)open_externally(std::string(request.url));
            return false;
        case NavigationDecision::Cancel:
            break;
    }
    return false;
}

NewWindowDecision NavigationPolicy::new_window(const NewWindowRequest& request) {
    auto decision = decide_new_window(request, own_origins_);
    // The request holds a view, and the queued work runs after this call returns, so it needs its
    // own copy.
    std::string url(request.url);
    switch (decision) {
        case NewWindowDecision::NavigateHere:
            // For the page that asked: if it is gone by then, so is its request.
            queue_->push_for(queue_->generation(), [navigate = platform_.navigate, url] {
                if (navigate) navigate(url);
            });
            break;
        case NewWindowDecision::OpenExternally:
            // Over the rate nothing is queued, and the caller is told Ignore rather than a
            // decision that won't happen.
            if (!open_externally(url)) return NewWindowDecision::Ignore;
            break;
        case NewWindowDecision::Ignore:
            break;
    }
    return decision;
}

bool NavigationPolicy::open_externally(std::string url) {
    auto now = now_ ? now_() : OpenRate::Clock::now();
    if (!open_rate_.take(now)) return false;
    queue_->push([open = platform_.open_externally, url = std::move(url)] {
        if (open) open(url);
    });
    return true;
}

bool NavigationPolicy::allow_download(const DownloadRequest& request) {
    if (!allows_download(request, own_origins_)) return false;
    // A new generation means a new page, so the count restarts. Requests refused above don't
    // count; after 50 accepted ones the next is refused until the page changes.
    if (queue_->generation() != downloads_page_) {
        downloads_page_ = queue_->generation();
        downloads_ = 0;
    }
    if (downloads_ >= kMaxDownloadsPerPage) return false;
    ++downloads_;
    return true;
}

}  // namespace quarnel::host::core
