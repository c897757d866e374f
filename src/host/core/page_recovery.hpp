#pragma once
// What a window does when its page can't be shown, and how it gets the app back.
//
// The backend reports the top frame's failed loads, the death of the page's process, every
// document that commits, the ends of the waits it was asked to time, and the system's word that
// the network came back. In answer it gets what to show (the built-in page of
// host/core/offline_page.hpp, with the title and the wait before the next try) or the address to
// load. Timing is the backend's (a GLib timeout, a Win32 timer): each wait carries a ticket, and
// only the newest ticket's end counts.
//
// A process that dies is replaced by reloading the last address once; a second death within a
// minute of the one before shows the built-in page, whose Retry waits for a person.
//
// UI thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/core/offline_page.hpp"

namespace quarnel::host::core {

// Reload once; tell when it happens again soon.
class CrashRule {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kAgainWithin = std::chrono::minutes(1);

    enum class Action { Reload, GiveUp };
    // The page's process ended at `now`.
    [[nodiscard]] Action process_gone(Clock::time_point now);

  private:
    std::optional<Clock::time_point> last_;
};

class PageRecovery {
  public:
    using Clock = CrashRule::Clock;

    struct Settings {
        std::string app_name;
        std::string icon_png;  // PNG bytes of the app's icon, or empty
        RetryTimes times{};
        std::string probe_url;  // test builds only; see OfflinePage
    };

    using Ticket = std::uint64_t;
    struct Show {
        OfflineReason reason;
        std::string failed_url;  // what the window's address stays while the page shows
        std::string html;
        std::string title;
        // Time this, then call retry_due(ticket). None: wait for a person's Retry.
        std::optional<std::chrono::milliseconds> retry_in;
        Ticket ticket = 0;
    };
    struct Reload {
        std::string url;
    };

    explicit PageRecovery(Settings settings);

    // A load of `url` in the top frame failed without an HTTP response. Nullopt: the failure is
    // none of the built-in page's business; the engine's handling stays. A try at the address
    // the page shows for that ends Aborted keeps the reason already shown.
    [[nodiscard]] std::optional<Show> load_failed(std::string_view url, LoadFailure failure,
                                                  bool network_available);

    // The page's process ended without the shell asking; `last_url` is the address shown then.
    [[nodiscard]] std::variant<Reload, Show> process_gone(std::string_view last_url,
                                                          Clock::time_point now);

    // A try that ended some other way than load_failed() shows a page for (a newer navigation
    // or a download took its place, it was stopped): while the built-in page still shows, the
    // next wait to time. Nullopt when nothing waits.
    struct Wait {
        Ticket ticket = 0;
        std::chrono::milliseconds delay{};
    };
    [[nodiscard]] std::optional<Wait> wait_again();

    // A document committed in the top frame. True when it ended the built-in page's time (the
    // backend gives the window its title back).
    bool page_committed(bool built_in_page);

    // The wait `ticket` ran out: the address to load now, or nullopt when that wait no longer
    // counts.
    [[nodiscard]] std::optional<std::string> retry_due(Ticket ticket);
    // The system says the network is back: load the failed address at once, unless the page
    // shows a crash. While a load of the window's is under way (`loading`: the built-in page's
    // own, or a try) a new one would cut it short, so the word is kept for load_ended().
    [[nodiscard]] std::optional<std::string> network_back(bool loading);
    // The window's load ended, and no other runs: the address to load for a return of the
    // network heard meanwhile, if the built-in page still shows.
    [[nodiscard]] std::optional<std::string> load_ended();

    [[nodiscard]] bool showing() const { return showing_.has_value(); }
    [[nodiscard]] std::optional<OfflineReason> reason() const;

  private:
    Show show(OfflineReason reason, std::string_view url, bool retry);
    std::optional<std::string> take_retry();

    Settings settings_;
    CrashRule crashes_;
    unsigned failures_ = 0;  // in a row, since the app was last shown
    Ticket ticket_ = 0;
    struct Showing {
        OfflineReason reason;
        std::string url;
        bool retry;
    };
    std::optional<Showing> showing_;
    bool network_came_back_ = false;  // while a load ran
};

}  // namespace quarnel::host::core
