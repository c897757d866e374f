/*
 * Turns failed loads, process deaths and network news into the next step for a window: a page to
 * show, an address to load, or nothing. A failure or repeated death records what is shown in
 * `showing_`, and the timer and network paths take their address from there through take_retry().
 * Raising `ticket_` makes waits handed out earlier void. Only the commit of a document other than
 * the built-in page ends this state and resets the failure count.
 */
#include "host/core/page_recovery.hpp"

#include <utility>

namespace quarnel::host::core {

CrashRule::Action CrashRule::process_gone(Clock::time_point now) {
    // Measured from the latest death, not the first: deaths at 0, 50 and 100 seconds give Reload,
    // GiveUp, GiveUp. Exactly one minute apart still reloads.
    const bool again_soon = last_ && now - *last_ < kAgainWithin;
    last_ = now;
    return again_soon ? Action::GiveUp : Action::Reload;
}

PageRecovery::PageRecovery(Settings settings) : settings_(std::move(settings)) {}

PageRecovery::Show PageRecovery::show(OfflineReason reason, std::string_view url, bool retry) {
    Show result{.reason = reason,
                .failed_url = std::string(url),
                .html = {},
                .title = offline_title(settings_.app_name),
                .retry_in = std::nullopt,
                .ticket = ++ticket_};
    // load_failed() has already counted this failure, so the first gives attempt 0 (3 s by
    // default) and the second attempt 1 (6 s).
    if (retry) result.retry_in = retry_delay(failures_ == 0 ? 0 : failures_ - 1, settings_.times);
    result.html = offline_page_html(OfflinePage{.reason = reason,
                                                .app_name = settings_.app_name,
                                                .icon_png = settings_.icon_png,
                                                .failed_url = result.failed_url,
                                                .retry_in = result.retry_in,
                                                .probe_url = settings_.probe_url});
    showing_ = Showing{reason, result.failed_url, retry};
    return result;
}

std::optional<PageRecovery::Show> PageRecovery::load_failed(std::string_view url,
                                                            LoadFailure failure,
                                                            bool network_available) {
    auto reason = offline_reason(failure, network_available);
    if (failure == LoadFailure::Aborted && showing_ && showing_->retry && showing_->url == url)
        reason = showing_->reason;
    if (!reason) return std::nullopt;
    // Counted only once a page is due, so a load that gave way to another doesn't lengthen the
    // waits.
    ++failures_;
    return show(*reason, url, true);
}

std::variant<PageRecovery::Reload, PageRecovery::Show> PageRecovery::process_gone(
    std::string_view last_url, Clock::time_point now) {
    // A death while the built-in page shows a network failure: the retries carry on from it.
    if (crashes_.process_gone(now) == CrashRule::Action::Reload)
        return Reload{std::string(last_url)};
    // Without retry, neither a timer nor the network's return reloads a page that keeps crashing.
    return show(OfflineReason::PageCrashed, last_url, false);
}

std::optional<PageRecovery::Wait> PageRecovery::wait_again() {
    if (!showing_ || !showing_->retry) return std::nullopt;
    // The count is unchanged, so the same delay starts afresh under a new ticket.
    return Wait{++ticket_, retry_delay(failures_ == 0 ? 0 : failures_ - 1, settings_.times)};
}

bool PageRecovery::page_committed(bool built_in_page) {
    // The built-in page commits after each failure; resetting here would keep the waits from
    // growing.
    if (built_in_page) return false;
    failures_ = 0;
    network_came_back_ = false;
    ++ticket_;  // a wait still running no longer counts
    return std::exchange(showing_, std::nullopt).has_value();
}

std::optional<std::string> PageRecovery::take_retry() {
    network_came_back_ = false;  // a try that starts now hears it
    if (!showing_ || !showing_->retry) return std::nullopt;
    ++ticket_;  // one try at a time: the wait that was running ends with it
    // `showing_` stays set, so a try that fails or is cut short can still be followed by another.
    return showing_->url;
}

std::optional<std::string> PageRecovery::retry_due(Ticket ticket) {
    if (ticket != ticket_) return std::nullopt;
    return take_retry();
}

std::optional<std::string> PageRecovery::network_back(bool loading) {
    if (!loading) return take_retry();
    network_came_back_ = showing_ && showing_->retry;
    return std::nullopt;
}

std::optional<std::string> PageRecovery::load_ended() {
    // take_retry() clears the flag, so one return of the network starts at most one try.
    if (!network_came_back_) return std::nullopt;
    return take_retry();
}

std::optional<OfflineReason> PageRecovery::reason() const {
    if (!showing_) return std::nullopt;
    return showing_->reason;
}

}  // namespace quarnel::host::core
