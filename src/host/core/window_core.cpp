#include "host/core/window_core.hpp"

#include <utility>
#include <variant>

namespace quarnel::host::core {

WindowCore::WindowCore(WindowPlatform& platform, PageRecovery::Settings recovery)
    : platform_(platform), app_name_(recovery.app_name), recovery_(std::move(recovery)) {}

// ---- the built-in page ----

bool WindowCore::load_failed(std::string_view url, LoadFailure failure, bool network_available) {
    auto page = recovery_.load_failed(url, failure, network_available);
    if (page) {
        show(*page);
        return true;
    }
    // A try that gave way to something else: the built-in page, if it still shows, waits on.
    if (auto wait = recovery_.wait_again()) {
        retry_ticket_ = wait->ticket;
        platform_.start_timer(WindowPlatform::Timer::Retry, wait->delay);
    }
    return false;
}

void WindowCore::show(const PageRecovery::Show& page) {
    if (!title_before_) title_before_ = platform_.title();
    platform_.set_title(page.title);
    platform_.stop_timer(WindowPlatform::Timer::Retry);
    if (page.retry_in) {
        retry_ticket_ = page.ticket;
        platform_.start_timer(WindowPlatform::Timer::Retry, *page.retry_in);
    }
    platform_.show_built_in(page);
    platform_.trace("offline-page " + std::string(reason_word(page.reason)) + " " +
                    page.failed_url);
}

void WindowCore::document_committed(bool built_in) {
    // Developer tools a page asked for are that page's: the next one starts without them.
    if (std::exchange(devtools_, false)) platform_.set_devtools_enabled(false);
    if (!recovery_.page_committed(built_in)) return;
    platform_.stop_timer(WindowPlatform::Timer::Retry);
    // Unless someone titled the window meanwhile.
    if (title_before_ && platform_.title() == offline_title(app_name_))
        platform_.set_title(*title_before_);
    title_before_.reset();
    platform_.trace("offline-page gone");
}

void WindowCore::load(const std::optional<std::string>& address) {
    if (!address) return;
    platform_.trace("retry " + *address);
    platform_.load(*address);
}

void WindowCore::timer_due(WindowPlatform::Timer timer) {
    if (timer == WindowPlatform::Timer::Retry) load(recovery_.retry_due(retry_ticket_));
}

void WindowCore::network_changed(bool available) {
    if (!available || !recovery_.showing()) return;
    // A load now would cut short the one under way (the built-in page's own, or a try, which
    // is where the second word of one change finds the first's): the word waits for its end.
    if (platform_.loading()) {
        (void)recovery_.network_back(true);
        platform_.trace("network back while loading");
        return;
    }
    platform_.trace("network back");
    load(recovery_.network_back(false));
}

void WindowCore::load_ended() {
    // A failed try's end comes with the built-in page already on its way.
    if (platform_.loading()) return;
    if (auto address = recovery_.load_ended()) {
        platform_.trace("network back");
        load(address);
    }
}

void WindowCore::process_gone(std::string_view url) {
    platform_.trace("web-process ended");
    auto next = recovery_.process_gone(url, PageRecovery::Clock::now());
    if (auto* reload = std::get_if<PageRecovery::Reload>(&next)) {
        load(reload->url);
    } else {
        show(std::get<PageRecovery::Show>(next));
    }
}

// ---- developer tools ----

void WindowCore::devtools_asked() {
    devtools_ = true;
    platform_.set_devtools_enabled(true);
}

}  // namespace quarnel::host::core
