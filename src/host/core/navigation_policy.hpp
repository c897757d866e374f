#pragma once
// Where a window's page may go, and what happens to addresses it may not go to.
//
// The shell shows the app's own origins; a person following a link out of the app gets it in
// their default browser (or mail program) while the shell stays on the app. What a script or
// a redirect does (a sign-in round trip, say) is the page's business and stays in place. The
// shell has one window: a new-window request from a person's click on an app address replaces
// the current page, one elsewhere opens externally, and a script's popup does nothing. External
// opens are rate-limited: one click can't hand the browser a flood of addresses. A download goes
// ahead when a person asked for it or the top frame of one of the app's pages did, and a page
// starts a limited number of them.
//
// Decisions are made inside the engine's handler; opening externally and loading the app
// address are queued on the window's UI queue and never run inside it. Queued work holds copies
// of the platform functions, not the policy.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/ui_queue.hpp"

namespace quarnel::host::core {

struct NavigationRequest {
    std::string_view url;
    bool user_initiated = false;  // a person's gesture started it
    bool redirect = false;
    bool main_frame = true;
    bool new_document = true;  // false for back/forward, reloads and in-document navigations
    // The shell's own navigation (the start address, a channel switch): always allowed,
    // whatever the address. WebView2 reports the host's own Navigate calls as user-initiated.
    bool shell_initiated = false;
};

enum class NavigationDecision {
    Allow,
    Cancel,
    CancelAndOpenExternally,
};

struct NewWindowRequest {
    std::string_view url;
    bool user_initiated = false;
};

enum class NewWindowDecision {
    Ignore,          // declined; nothing opens
    NavigateHere,    // declined; the address replaces the current page
    OpenExternally,  // declined; the default browser or mail program gets it
};

struct DownloadRequest {
    // The address of the page shown in the window when the download was asked for.
    std::string_view page_url;
    // Asked for by the page's top frame (or a document of the page's own origin); false for
    // other frames.
    bool main_frame = false;
    bool user_initiated = false;  // a person's gesture started it
};

// `own_origins` are origin serialisations ("https://app.example").
[[nodiscard]] NavigationDecision decide_navigation(const NavigationRequest& request,
                                                   const std::vector<std::string>& own_origins);
[[nodiscard]] NewWindowDecision decide_new_window(const NewWindowRequest& request,
                                                  const std::vector<std::string>& own_origins);
// A person's gesture, or the top frame of one of the app's own pages.
[[nodiscard]] bool allows_download(const DownloadRequest& request,
                                   const std::vector<std::string>& own_origins);

// External opens: a burst of `burst` at once, then one more every `interval`.
class OpenRate {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBurst = 8;
    static constexpr Clock::duration kInterval = std::chrono::seconds(2);

    // True, and counted, when one more open may go now.
    bool take(Clock::time_point now);

  private:
    double tokens_ = kBurst;
    std::optional<Clock::time_point> last_;
};

// The decisions above with their consequences, for one window. UI thread only.
class NavigationPolicy {
  public:
    struct Platform {
        // Hands an http, https or mailto address to the system's default handler.
        std::function<void(const std::string& url)> open_externally;
        // Loads an address of the app in this window.
        std::function<void(const std::string& url)> navigate;
    };
    // The time for the rate of external opens; the steady clock when empty.
    using Now = std::function<OpenRate::Clock::time_point()>;

    // Downloads a page may start; the count begins again with each page (queue generation).
    static constexpr std::size_t kMaxDownloadsPerPage = 50;

    NavigationPolicy(std::vector<std::string> own_origins, std::shared_ptr<UiQueue> queue,
                     Platform platform, Now now = {});

    // The next navigation the engine reports to this address is the shell's own and allowed
    // whatever it says of itself. Call just before starting it.
    void expect_own_navigation(std::string_view url);

    // True: let the engine go ahead. False: cancel it; an external open is queued already.
    [[nodiscard]] bool allow_navigation(NavigationRequest request);
    // The backend always declines the engine's new window; what happens instead is queued.
    // Ignore when an external open would pass the rate.
    NewWindowDecision new_window(const NewWindowRequest& request);
    // True: let the download go ahead, counted against the page's downloads. False: the backend
    // cancels it before anything is written.
    [[nodiscard]] bool allow_download(const DownloadRequest& request);

  private:
    bool take_own_navigation(std::string_view url);
    // Queues the open when the rate allows it.
    bool open_externally(std::string url);

    std::vector<std::string> own_origins_;
    std::shared_ptr<UiQueue> queue_;
    Platform platform_;
    Now now_;
    std::vector<std::string> own_navigations_;  // normalised addresses, oldest first
    OpenRate open_rate_;
    PageGeneration downloads_page_ = 0;
    std::size_t downloads_ = 0;
};

}  // namespace quarnel::host::core
