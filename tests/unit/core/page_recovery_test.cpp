// How a window gets the app back: the built-in page for network failures with its waits and
// tries, a dead page's process reloaded once, and the page after a second death.
#include "host/core/page_recovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace quarnel::host::core;
using std::chrono::milliseconds;
using Clock = PageRecovery::Clock;

PageRecovery recovery() {
    return PageRecovery({.app_name = "Quarnel",
                         .icon_png = {},
                         .times = {milliseconds(100), milliseconds(500)},
                         .probe_url = {}});
}

TEST(CrashRule, ReloadsOnceAndGivesUpOnASecondDeathWithinAMinute) {
    struct Case {
        std::vector<int> seconds;  // when the process died
        std::vector<CrashRule::Action> expected;
    };
    using A = CrashRule::Action;
    const std::vector<Case> cases{
        {{0}, {A::Reload}},
        {{0, 5}, {A::Reload, A::GiveUp}},
        {{0, 59}, {A::Reload, A::GiveUp}},
        {{0, 60}, {A::Reload, A::Reload}},
        {{0, 600}, {A::Reload, A::Reload}},
        // Each death counts from the one before.
        {{0, 30, 100}, {A::Reload, A::GiveUp, A::Reload}},
        {{0, 30, 80}, {A::Reload, A::GiveUp, A::GiveUp}},
    };
    const auto start = Clock::time_point() + std::chrono::hours(5);
    for (const auto& c : cases) {
        CrashRule rule;
        for (std::size_t i = 0; i < c.seconds.size(); ++i) {
            EXPECT_EQ(rule.process_gone(start + std::chrono::seconds(c.seconds[i])), c.expected[i])
                << "death " << i << " at " << c.seconds[i] << " s";
        }
    }
}

TEST(PageRecovery, RetriesTheFailedAddressWithGrowingWaitsUntilTheAppIsBack) {
    auto r = recovery();
    const std::string failed = "https://app.example/deals/7?tab=notes";
    std::vector<milliseconds> waits;
    for (int i = 0; i < 5; ++i) {
        auto show = r.load_failed(failed, LoadFailure::ConnectionRefused, true);
        ASSERT_TRUE(show);
        EXPECT_EQ(show->reason, OfflineReason::ServerUnreachable);
        EXPECT_EQ(show->failed_url, failed);
        EXPECT_EQ(show->title, "Quarnel (offline)");
        EXPECT_NE(show->html.find("Can&#39;t reach Quarnel"), std::string::npos);
        ASSERT_TRUE(show->retry_in);
        waits.push_back(*show->retry_in);
        EXPECT_FALSE(r.page_committed(true));  // the built-in page itself
        EXPECT_TRUE(r.showing());
        EXPECT_EQ(r.retry_due(show->ticket), failed);
        // The try is under way: the same wait can't start a second.
        EXPECT_EQ(r.retry_due(show->ticket), std::nullopt);
    }
    EXPECT_EQ(waits,
              (std::vector<milliseconds>{milliseconds(100), milliseconds(200), milliseconds(400),
                                         milliseconds(500), milliseconds(500)}));
    // The app's page commits: the title comes back and the waits start over.
    EXPECT_TRUE(r.page_committed(false));
    EXPECT_FALSE(r.showing());
    EXPECT_FALSE(r.page_committed(false));
    auto again = r.load_failed(failed, LoadFailure::TimedOut, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->retry_in, milliseconds(100));
}

TEST(PageRecovery, OnlyTheNewestWaitCountsAndTheNetworkComingBackTriesAtOnce) {
    auto r = recovery();
    auto first = r.load_failed("https://app.example/a", LoadFailure::NameNotResolved, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reason, OfflineReason::NoNetwork);
    EXPECT_EQ(r.network_back(false), "https://app.example/a");
    // The try that followed the network's return failed again: the first wait is stale.
    auto second = r.load_failed("https://app.example/a", LoadFailure::ConnectionRefused, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(r.retry_due(first->ticket), std::nullopt);
    EXPECT_EQ(r.retry_due(second->ticket), "https://app.example/a");
    // The next try gave way to something else (a download, a stop): the page waits once more,
    // and only that wait counts.
    EXPECT_EQ(r.retry_due(second->ticket), std::nullopt);
    auto again = r.wait_again();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->delay, milliseconds(200));
    EXPECT_EQ(r.retry_due(again->ticket - 1), std::nullopt);
    EXPECT_EQ(r.retry_due(again->ticket), "https://app.example/a");
    // Once the app is back, neither a late wait nor the network does anything.
    auto third = r.load_failed("https://app.example/a", LoadFailure::ConnectionRefused, true);
    ASSERT_TRUE(third);
    r.page_committed(false);
    EXPECT_EQ(r.retry_due(third->ticket), std::nullopt);
    EXPECT_EQ(r.network_back(false), std::nullopt);
    EXPECT_EQ(r.wait_again(), std::nullopt);
}

// The network's word may come while a load of the window's runs (the built-in page's own, or a
// try): a new load would cut that one short, so the word waits for the load's end, and is never
// lost.
TEST(PageRecovery, TheNetworkComingBackDuringALoadIsActedOnWhenTheLoadEnds) {
    enum class Step { Unreachable, Crash, WaitEnds, NetworkBack, NetworkBackLoading, AppShown,
                      LoadEnded };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, bool>> steps;  // each step, and whether it loads the app
    };
    using S = Step;
    const std::vector<Case> cases{
        {"heard while the built-in page loads",
         {{S::Unreachable, false}, {S::NetworkBackLoading, false}, {S::LoadEnded, true},
          {S::LoadEnded, false}}},
        {"heard again during the try it started, which brings the app",
         {{S::Unreachable, false}, {S::NetworkBack, true}, {S::NetworkBackLoading, false},
          {S::AppShown, false}, {S::LoadEnded, false}}},
        {"heard during a try that fails: once more when the built-in page is back",
         {{S::Unreachable, false}, {S::WaitEnds, true}, {S::NetworkBackLoading, false},
          {S::Unreachable, false}, {S::LoadEnded, true}, {S::LoadEnded, false}}},
        {"a wait that ran out meanwhile took it",
         {{S::Unreachable, false}, {S::NetworkBackLoading, false}, {S::WaitEnds, true},
          {S::LoadEnded, false}}},
        {"nothing shows", {{S::NetworkBackLoading, false}, {S::LoadEnded, false}}},
        {"a crash shows: a person's Retry only",
         {{S::Crash, false}, {S::Crash, false}, {S::NetworkBackLoading, false},
          {S::LoadEnded, false}, {S::NetworkBack, false}}},
    };
    const std::string failed = "https://app.example/a";
    for (const auto& c : cases) {
        auto r = recovery();
        PageRecovery::Ticket ticket = 0;
        int index = 0;
        for (const auto& [step, loads] : c.steps) {
            std::optional<std::string> loaded;
            switch (step) {
                case S::Unreachable:
                    ticket = r.load_failed(failed, LoadFailure::ConnectionRefused, true)->ticket;
                    r.page_committed(true);
                    break;
                case S::Crash: {
                    auto next = r.process_gone(failed, Clock::now());
                    if (auto* show = std::get_if<PageRecovery::Show>(&next)) ticket = show->ticket;
                    break;
                }
                case S::WaitEnds:
                    loaded = r.retry_due(ticket);
                    break;
                case S::NetworkBack:
                    loaded = r.network_back(false);
                    break;
                case S::NetworkBackLoading:
                    loaded = r.network_back(true);
                    break;
                case S::AppShown:
                    r.page_committed(false);
                    break;
                case S::LoadEnded:
                    loaded = r.load_ended();
                    break;
            }
            EXPECT_EQ(loaded, loads ? std::optional<std::string>(failed) : std::nullopt)
                << c.name << ", step " << index;
            ++index;
        }
    }
}

TEST(PageRecovery, FailuresThatAreNotTheNetworksLeaveTheWindowAlone) {
    auto r = recovery();
    EXPECT_FALSE(r.load_failed("https://app.example/", LoadFailure::Cancelled, true));
    EXPECT_FALSE(r.load_failed("https://app.example/", LoadFailure::Other, false));
    EXPECT_FALSE(r.showing());
    EXPECT_EQ(r.network_back(false), std::nullopt);
    // A certificate failure shows the page, and the page offers no way past it.
    auto show = r.load_failed("https://app.example/", LoadFailure::CertificateRejected, true);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->reason, OfflineReason::NotSecure);
    EXPECT_EQ(r.reason(), OfflineReason::NotSecure);
    EXPECT_TRUE(show->retry_in);
    // The next try at it is dropped below the engine without a word: still not secure. Another
    // address dropped that way is one that can't be reached.
    auto retry = r.load_failed("https://app.example/", LoadFailure::Aborted, true);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->reason, OfflineReason::NotSecure);
    auto other = r.load_failed("https://app.example/other", LoadFailure::Aborted, true);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->reason, OfflineReason::ServerUnreachable);
}

TEST(PageRecovery, ADeadPageIsReloadedOnceThenTheBuiltInPageWaitsForAPerson) {
    auto r = recovery();
    const auto start = Clock::time_point() + std::chrono::hours(1);
    auto first = r.process_gone("https://app.example/deals", start);
    ASSERT_TRUE(std::holds_alternative<PageRecovery::Reload>(first));
    EXPECT_EQ(std::get<PageRecovery::Reload>(first).url, "https://app.example/deals");
    EXPECT_FALSE(r.showing());
    r.page_committed(false);

    auto second = r.process_gone("https://app.example/deals", start + std::chrono::seconds(20));
    ASSERT_TRUE(std::holds_alternative<PageRecovery::Show>(second));
    const auto& show = std::get<PageRecovery::Show>(second);
    EXPECT_EQ(show.reason, OfflineReason::PageCrashed);
    EXPECT_EQ(show.failed_url, "https://app.example/deals");
    EXPECT_EQ(show.retry_in, std::nullopt);
    EXPECT_NE(show.html.find("href=\"https://app.example/deals\">Retry</a>"), std::string::npos);
    EXPECT_EQ(show.html.find("Trying again"), std::string::npos);
    // No automatic try: neither a wait nor the network reloads a page that keeps dying.
    EXPECT_EQ(r.retry_due(show.ticket), std::nullopt);
    EXPECT_EQ(r.network_back(false), std::nullopt);
    EXPECT_EQ(r.wait_again(), std::nullopt);
    // The person's Retry brings the app back.
    EXPECT_TRUE(r.page_committed(false));

    // Long after: reloaded once more.
    auto later = r.process_gone("https://app.example/deals", start + std::chrono::minutes(5));
    EXPECT_TRUE(std::holds_alternative<PageRecovery::Reload>(later));
}

}  // namespace
