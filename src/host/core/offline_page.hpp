#pragma once
// The shell's own page for when the app can't be shown: the network is down, the servers can't
// be reached, the connection isn't secure, or the page's process died twice in a row.
//
// A backend maps its engine's failure of a top-frame load (WebKitGTK's load-failed GError,
// WebView2's COREWEBVIEW2_WEB_ERROR_STATUS) to a LoadFailure; offline_reason() says whether the
// built-in page replaces the engine's error page, and why. HTTP error statuses are the server's
// own pages and never come here.
//
// The page is plain HTML made here, without the network: the app's name and icon, the reason in
// plain words, a Retry link to the address that failed and a countdown to the next automatic
// try. The backend shows it with an opaque origin (WebKitGTK: as alternate HTML with no base
// address; WebView2: NavigateToString), where no bridge and no host command reach it. It holds
// no way past a certificate error.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::host::core {

// How a top-frame load ended without an HTTP response, in terms every engine can map to.
enum class LoadFailure {
    Cancelled,               // a newer navigation, a stop, a download or a policy took over
    NameNotResolved,         // DNS
    ConnectionRefused,       // nothing listens there
    ConnectionLost,          // reset, aborted or closed before the response
    TimedOut,                //
    NetworkUnreachable,      // no route: the system's network is down
    CertificateRejected,     // the server's certificate isn't trusted for its name
    SecureConnectionFailed,  // the TLS handshake failed
    // The network stack dropped the load without a reason of its own (WebKitGTK: GIO's
    // cancellation from below the engine, as a second try at a rejected certificate gets).
    Aborted,
    Other,  // anything else: the engine's own page stays
};

enum class OfflineReason {
    NoNetwork,          // the system says it has no network
    ServerUnreachable,  // the network is up but the servers don't answer
    NotSecure,          // the servers' identity couldn't be confirmed
    PageCrashed,        // the page's process ended twice within a short time
};

// The reason as the page names it in its data-reason attribute: "no-network",
// "server-unreachable", "not-secure", "page-crashed".
[[nodiscard]] std::string_view reason_word(OfflineReason reason);

// Whether the built-in page replaces the engine's for this failure, and with what reason.
// `network_available` is the system's word (GNetworkMonitor, the network list manager).
[[nodiscard]] std::optional<OfflineReason> offline_reason(LoadFailure failure,
                                                          bool network_available);

// Waits before the automatic tries: `first`, doubling each time, never more than `longest`.
struct RetryTimes {
    std::chrono::milliseconds first{3'000};
    std::chrono::milliseconds longest{60'000};
};
// `attempt` 0 is the wait after the first failure.
[[nodiscard]] std::chrono::milliseconds retry_delay(unsigned attempt, RetryTimes times = {});
// Test builds' shorter waits, written "<first>,<longest>" in milliseconds: each part that is a
// positive number replaces the one in `times`.
[[nodiscard]] RetryTimes retry_times_from_text(std::string_view text, RetryTimes times = {});

struct OfflineWords {
    std::string headline;
    std::string detail;
};
[[nodiscard]] OfflineWords offline_words(OfflineReason reason, std::string_view app_name);

// The window's title while the page shows: "<app> (offline)".
[[nodiscard]] std::string offline_title(std::string_view app_name);

// The texts of the bar offered when the page stops answering.
struct HangBarWords {
    std::string message;
    std::string reload;  // with a mnemonic underscore
    std::string wait;
};
[[nodiscard]] HangBarWords hang_bar_words(std::string_view app_name);

struct OfflinePage {
    OfflineReason reason = OfflineReason::ServerUnreachable;
    std::string app_name;
    std::string icon_png;    // the app's icon as PNG bytes; none when empty
    std::string failed_url;  // the Retry link's target; only http(s) addresses are linked
    std::optional<std::chrono::milliseconds> retry_in;  // the countdown shown; none: no retry
    // Test builds only (QUARNEL_TEST_BUILD): an address the page posts what it sees to, so an
    // end-to-end test can read it. Empty otherwise.
    std::string probe_url;
};

// A whole HTML document, UTF-8. Its content security policy lets it load nothing.
[[nodiscard]] std::string offline_page_html(const OfflinePage& page);

}  // namespace quarnel::host::core
