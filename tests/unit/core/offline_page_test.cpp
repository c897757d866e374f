// The built-in page: which failures it stands in for, how long it waits between tries, and what
// it holds.
#include "host/core/offline_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quarnel::host::core;
using std::chrono::milliseconds;

TEST(OfflinePage, NetworkFailuresGetThePageEverythingElseKeepsTheEngines) {
    struct Case {
        LoadFailure failure;
        bool network;
        std::optional<OfflineReason> expected;
    };
    const std::vector<Case> cases{
        {LoadFailure::NameNotResolved, true, OfflineReason::ServerUnreachable},
        {LoadFailure::ConnectionRefused, true, OfflineReason::ServerUnreachable},
        {LoadFailure::ConnectionLost, true, OfflineReason::ServerUnreachable},
        {LoadFailure::TimedOut, true, OfflineReason::ServerUnreachable},
        {LoadFailure::Aborted, true, OfflineReason::ServerUnreachable},
        {LoadFailure::Aborted, false, OfflineReason::NoNetwork},
        // The system's word on the network decides between the two.
        {LoadFailure::NameNotResolved, false, OfflineReason::NoNetwork},
        {LoadFailure::ConnectionRefused, false, OfflineReason::NoNetwork},
        {LoadFailure::TimedOut, false, OfflineReason::NoNetwork},
        {LoadFailure::NetworkUnreachable, true, OfflineReason::NoNetwork},
        {LoadFailure::NetworkUnreachable, false, OfflineReason::NoNetwork},
        // A certificate is never waved through, network or not.
        {LoadFailure::CertificateRejected, true, OfflineReason::NotSecure},
        {LoadFailure::CertificateRejected, false, OfflineReason::NotSecure},
        {LoadFailure::SecureConnectionFailed, true, OfflineReason::NotSecure},
        // Not the network: a newer navigation, a download, a stop, the engine's own errors.
        {LoadFailure::Cancelled, true, std::nullopt},
        {LoadFailure::Cancelled, false, std::nullopt},
        {LoadFailure::Other, true, std::nullopt},
        {LoadFailure::Other, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offline_reason(c.failure, c.network), c.expected)
            << static_cast<int>(c.failure) << " network " << c.network;
    }
}

TEST(OfflinePage, WaitsGrowFromAFewSecondsToAMinute) {
    struct Case {
        unsigned attempt;
        RetryTimes times;
        milliseconds expected;
    };
    const RetryTimes standard{};
    const RetryTimes quick{milliseconds(200), milliseconds(1000)};
    const std::vector<Case> cases{
        {0, standard, milliseconds(3'000)},
        {1, standard, milliseconds(6'000)},
        {2, standard, milliseconds(12'000)},
        {3, standard, milliseconds(24'000)},
        {4, standard, milliseconds(48'000)},
        {5, standard, milliseconds(60'000)},
        {6, standard, milliseconds(60'000)},
        {1000, standard, milliseconds(60'000)},
        {4'000'000'000u, standard, milliseconds(60'000)},
        {0, quick, milliseconds(200)},
        {2, quick, milliseconds(800)},
        {3, quick, milliseconds(1000)},
        // A longest wait below the first is the first; a zero wait is still a wait.
        {5, RetryTimes{milliseconds(5000), milliseconds(10)}, milliseconds(5000)},
        {0, RetryTimes{milliseconds(0), milliseconds(0)}, milliseconds(1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(retry_delay(c.attempt, c.times), c.expected) << "attempt " << c.attempt;
    }
}

TEST(OfflinePage, TestBuildsReadShorterWaitsFromText) {
    struct Case {
        const char* text;
        milliseconds first;
        milliseconds longest;
    };
    const std::vector<Case> cases{
        {"400,1500", milliseconds(400), milliseconds(1'500)},
        {"250", milliseconds(250), milliseconds(60'000)},
        {",900", milliseconds(3'000), milliseconds(900)},
        {"0,-5", milliseconds(3'000), milliseconds(60'000)},
        {"12x,2", milliseconds(3'000), milliseconds(2)},
        {"", milliseconds(3'000), milliseconds(60'000)},
    };
    for (const auto& c : cases) {
        auto times = retry_times_from_text(c.text);
        EXPECT_EQ(times.first, c.first) << c.text;
        EXPECT_EQ(times.longest, c.longest) << c.text;
    }
}

TEST(OfflinePage, SaysWhatWentWrongInPlainWordsWithTheAppsName) {
    struct Case {
        OfflineReason reason;
        const char* headline;
        const char* detail_part;
        const char* data_reason;
    };
    const std::vector<Case> cases{
        {OfflineReason::NoNetwork, "You're offline", "isn't connected to a network", "no-network"},
        {OfflineReason::ServerUnreachable, "Can't reach Quarnel", "servers aren't answering",
         "server-unreachable"},
        {OfflineReason::NotSecure, "The connection isn't secure", "couldn't confirm", "not-secure"},
        {OfflineReason::PageCrashed, "Quarnel stopped working", "stopped unexpectedly",
         "page-crashed"},
    };
    for (const auto& c : cases) {
        auto words = offline_words(c.reason, "Quarnel");
        EXPECT_EQ(words.headline, c.headline);
        EXPECT_NE(words.detail.find(c.detail_part), std::string::npos) << words.detail;
        auto html = offline_page_html({.reason = c.reason,
                                       .app_name = "Quarnel",
                                       .icon_png = {},
                                       .failed_url = "https://app.example/deals?id=7",
                                       .retry_in = milliseconds(3000),
                                       .probe_url = {}});
        EXPECT_NE(html.find(std::string("data-reason=\"") + c.data_reason + "\""),
                  std::string::npos);
        EXPECT_NE(html.find("<title>Quarnel (offline)</title>"), std::string::npos);
        EXPECT_NE(html.find("<h1>"), std::string::npos);
        // Whatever the reason, nothing offers to go on past it.
        const auto body = html.substr(html.find("<body"));
        for (const char* never :
             {"continue", "Continue", "proceed", "Proceed", "anyway", "unsafe", "Advanced"}) {
            EXPECT_EQ(body.find(never), std::string::npos) << never;
        }
    }
}

TEST(OfflinePage, HoldsTheRetryLinkTheCountdownAndTheIconAndLoadsNothing) {
    const std::string png("\x89PNG\r\n\x1a\n\0\x01", 10);
    auto html = offline_page_html({.reason = OfflineReason::ServerUnreachable,
                                   .app_name = "Quarnel",
                                   .icon_png = png,
                                   .failed_url = "https://app.example/deals/7?tab=notes#top",
                                   .retry_in = milliseconds(2500),
                                   .probe_url = {}});
    EXPECT_NE(html.find("href=\"https://app.example/deals/7?tab=notes#top\">Retry</a>"),
              std::string::npos);
    EXPECT_NE(html.find("Trying again in 3 s"), std::string::npos);  // rounded up
    EXPECT_NE(html.find("src=\"data:image/png;base64,iVBORw0KGgoAAQ==\""), std::string::npos);
    EXPECT_NE(html.find("content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; "
                        "script-src 'unsafe-inline'\""),
              std::string::npos);
    EXPECT_EQ(html.find("connect-src"), std::string::npos);
    EXPECT_EQ(html.find("XMLHttpRequest"), std::string::npos);
}

TEST(OfflinePage, TextFromOutsideCantBreakOutOfItsPlace) {
    struct Case {
        const char* app_name;
        const char* failed_url;
        const char* must_hold;
        const char* must_not_hold;
    };
    const std::vector<Case> cases{
        {"<b>Q</b>", "https://app.example/", "&lt;b&gt;Q&lt;/b&gt;", "<b>Q"},
        {"Quarnel", "https://app.example/\"><script>alert(1)</script>",
         "href=\"https://app.example/%22%3E%3Cscript%3Ealert(1)%3C/script%3E\"", "<script>alert"},
        {"Quarnel", "https://app.example/?q='x'&y=<", "?q=%27x%27&amp;y=%3C\"", "'x'"},
        // Only web addresses are linked.
        {"Quarnel", "javascript:alert(1)", "<h1>", "javascript:"},
        {"Quarnel", "file:///etc/passwd", "<h1>", "file:"},
        {"Quarnel", "not a url", "<h1>", "Retry</a>"},
    };
    for (const auto& c : cases) {
        auto html = offline_page_html({.reason = OfflineReason::ServerUnreachable,
                                       .app_name = c.app_name,
                                       .icon_png = {},
                                       .failed_url = c.failed_url,
                                       .retry_in = std::nullopt,
                                       .probe_url = {}});
        EXPECT_NE(html.find(c.must_hold), std::string::npos) << c.failed_url << "\n" << html;
        EXPECT_EQ(html.find(c.must_not_hold), std::string::npos) << c.failed_url << "\n" << html;
    }
}

TEST(OfflinePage, AProbeIsAllowedToPostOnlyToItsOwnOrigin) {
    struct Case {
        const char* probe;
        const char* connect;  // nullptr: no probe at all
    };
    const std::vector<Case> cases{
        {"https://127.0.0.3:47443/report", "connect-src https://127.0.0.3:47443"},
        {"http://127.0.0.1:9/report", "connect-src http://127.0.0.1:9"},
        {"", nullptr},
        {"file:///tmp/report", nullptr},
        {"https://a.example/r?x=';alert(1);'", "connect-src https://a.example"},
    };
    for (const auto& c : cases) {
        auto html = offline_page_html({.reason = OfflineReason::NotSecure,
                                       .app_name = "Quarnel",
                                       .icon_png = {},
                                       .failed_url = "https://app.example/",
                                       .retry_in = std::nullopt,
                                       .probe_url = c.probe});
        if (c.connect) {
            EXPECT_NE(html.find(c.connect), std::string::npos) << c.probe;
            EXPECT_NE(html.find("XMLHttpRequest"), std::string::npos) << c.probe;
        } else {
            EXPECT_EQ(html.find("connect-src"), std::string::npos) << c.probe;
            EXPECT_EQ(html.find("XMLHttpRequest"), std::string::npos) << c.probe;
        }
        EXPECT_EQ(html.find("';alert"), std::string::npos);
    }
}

}  // namespace
