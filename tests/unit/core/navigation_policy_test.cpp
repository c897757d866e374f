// Where a page may take the window, and what becomes of new-window requests: one row per rule.
#include "host/core/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace quarnel::host::core;

const std::vector<std::string> kOwn{"https://app.example", "http://localhost:3000"};

constexpr auto Allow = NavigationDecision::Allow;
constexpr auto Cancel = NavigationDecision::Cancel;
constexpr auto Open = NavigationDecision::CancelAndOpenExternally;

// Who asked, as the engines report it.
enum class By { Person, Script, Redirect, PersonInFrame, History, Shell, ShellRedirect };

NavigationRequest request(By by, std::string_view url) {
    NavigationRequest r{.url = url};
    r.user_initiated = by != By::Script && by != By::Redirect;
    r.redirect = by == By::Redirect || by == By::ShellRedirect;
    r.main_frame = by != By::PersonInFrame;
    r.new_document = by != By::History;
    r.shell_initiated = by == By::Shell || by == By::ShellRedirect;
    return r;
}

TEST(NavigationRules, APersonLeavesTheAppOnlyForTheBrowserScriptsAndRedirectsStay) {
    struct Case {
        By by;
        const char* url;
        NavigationDecision expected;
    };
    const std::vector<Case> cases{
        // A person's top-level navigation to a new document.
        {By::Person, "https://app.example/deals", Allow},
        {By::Person, "http://localhost:3000/", Allow},
        {By::Person, "about:blank", Allow},
        {By::Person, "blob:https://app.example/3c1b6f0e", Allow},
        {By::Person, "data:text/html,<p>export</p>", Allow},
        {By::Person, "https://docs.outside.example/help?a=1", Open},
        {By::Person, "http://outside.example/", Open},
        {By::Person, "https://app.example:8443/", Open},  // another origin of the same host
        {By::Person, "mailto:sales@outside.example?subject=Hi", Open},
        {By::Person, "https://user:secret@outside.example/", Cancel},
        {By::Person, "file:///etc/hostname", Cancel},
        {By::Person, "javascript:alert(1)", Cancel},
        {By::Person, "quarnel-test:anything", Cancel},
        {By::Person, "not a url", Cancel},
        // The page's own business, in place: the engine's own rules apply.
        {By::Script, "https://login.outside.example/sso", Allow},
        {By::Script, "file:///etc/hostname", Allow},
        {By::Redirect, "https://login.outside.example/callback", Allow},
        {By::PersonInFrame, "https://widget.outside.example/next", Allow},
        {By::History, "https://outside.example/", Allow},
        // The shell's own, whatever the address.
        {By::Shell, "https://outside.example/start", Allow},
        {By::Shell, "quarnel-test:anything", Allow},
        {By::ShellRedirect, "https://outside.example/", Allow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " by " + std::to_string(static_cast<int>(c.by)));
        EXPECT_EQ(decide_navigation(request(c.by, c.url), kOwn), c.expected);
    }
}

TEST(NavigationRules, OnlyAPersonOpensAnythingFromANewWindowRequest) {
    struct Case {
        bool person;
        const char* url;
        NewWindowDecision expected;
    };
    using enum NewWindowDecision;
    const std::vector<Case> cases{
        {true, "https://app.example/landing.html", NavigateHere},
        {true, "https://docs.outside.example/popup", OpenExternally},
        {true, "http://outside.example/", OpenExternally},
        {true, "mailto:sales@outside.example", OpenExternally},
        {true, "about:blank", Ignore},
        {true, "", Ignore},
        {true, "data:text/html,<p>hi</p>", Ignore},
        {true, "blob:https://app.example/3c1b6f0e", Ignore},
        {true, "file:///etc/hostname", Ignore},
        {true, "javascript:report(1)", Ignore},
        {true, "quarnel-test:anything", Ignore},
        {false, "https://app.example/landing.html", Ignore},
        {false, "https://docs.outside.example/popup", Ignore},
        {false, "mailto:sales@outside.example", Ignore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.person ? " by a person" : " by a script"));
        EXPECT_EQ(decide_new_window(NewWindowRequest{c.url, c.person}, kOwn), c.expected);
    }
}

TEST(NavigationRules, ADownloadNeedsAPersonOrTheTopFrameOfAnOwnPage) {
    struct Case {
        const char* page;
        bool main_frame;
        bool person;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"https://app.example/deals", true, false, true},
        {"http://localhost:3000/", true, false, true},
        {"https://app.example/deals", false, false, false},  // a frame inside the app's page
        {"https://app.example/deals", false, true, true},
        {"https://outside.example/", true, false, false},  // the window was taken elsewhere
        {"https://outside.example/", false, true, true},
        {"https://app.example:8443/", true, false, false},
        {"about:blank", true, false, false},
        {"", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.main_frame ? " top" : " frame") +
                     (c.person ? " by a person" : " by a script"));
        EXPECT_EQ(allows_download(DownloadRequest{c.page, c.main_frame, c.person}, kOwn),
                  c.allowed);
    }
}

class NavigationPolicyTest : public ::testing::Test {
  protected:
    std::shared_ptr<UiQueue> queue_ = UiQueue::create([] {});
    std::vector<std::string> opened_;
    std::vector<std::string> navigated_;
    OpenRate::Clock::time_point now_{};
    NavigationPolicy policy_{
        kOwn, queue_,
        NavigationPolicy::Platform{
            .open_externally = [this](const std::string& url) { opened_.push_back(url); },
            .navigate = [this](const std::string& url) { navigated_.push_back(url); },
        },
        [this] { return now_; }};
};

TEST_F(NavigationPolicyTest, OpensAndNavigatesOnlyAfterTheEnginesHandlerReturned) {
    EXPECT_FALSE(policy_.allow_navigation(request(By::Person, "https://outside.example/a")));
    EXPECT_FALSE(policy_.allow_navigation(request(By::Person, "file:///etc/hostname")));
    EXPECT_EQ(policy_.new_window({"https://outside.example/b", true}),
              NewWindowDecision::OpenExternally);
    EXPECT_EQ(policy_.new_window({"https://app.example/c", true}), NewWindowDecision::NavigateHere);
    EXPECT_TRUE(opened_.empty());
    EXPECT_TRUE(navigated_.empty());
    queue_->run();
    EXPECT_EQ(opened_,
              (std::vector<std::string>{"https://outside.example/a", "https://outside.example/b"}));
    EXPECT_EQ(navigated_, (std::vector<std::string>{"https://app.example/c"}));
}

TEST_F(NavigationPolicyTest, ARequestForANewWindowGoesWithThePageThatMadeIt) {
    EXPECT_EQ(policy_.new_window({"https://app.example/c", true}), NewWindowDecision::NavigateHere);
    EXPECT_EQ(policy_.new_window({"https://outside.example/d", true}),
              NewWindowDecision::OpenExternally);
    queue_->begin_page();
    queue_->run();
    EXPECT_TRUE(navigated_.empty());
    // What a person asked the browser for still opens.
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://outside.example/d"}));
}

TEST_F(NavigationPolicyTest, TheShellsOwnNavigationIsAllowedOnceWhateverTheEngineSays) {
    // WebView2 reports the host's Navigate as a person's, and in its own serialisation.
    policy_.expect_own_navigation("https://outside.example");
    EXPECT_TRUE(policy_.allow_navigation(request(By::Person, "https://outside.example/")));
    EXPECT_FALSE(policy_.allow_navigation(request(By::Person, "https://outside.example/")));

    // One the engine never reported is superseded by the next it does.
    policy_.expect_own_navigation("https://first.outside.example/");
    policy_.expect_own_navigation("https://second.outside.example/");
    EXPECT_TRUE(policy_.allow_navigation(request(By::Person, "https://second.outside.example/")));
    EXPECT_FALSE(policy_.allow_navigation(request(By::Person, "https://first.outside.example/")));
    queue_->run();
    EXPECT_EQ(opened_, (std::vector<std::string>{"https://outside.example/",
                                                 "https://first.outside.example/"}));
}

// One click can't hand the browser a flood: a burst, then one every interval.
TEST_F(NavigationPolicyTest, ExternalOpensComeAtALimitedRate) {
    auto person = [](const std::string& url) { return NewWindowRequest{url, true}; };
    for (std::size_t i = 0; i < OpenRate::kBurst; ++i)
        EXPECT_EQ(policy_.new_window(person("https://outside.example/" + std::to_string(i))),
                  NewWindowDecision::OpenExternally);
    EXPECT_EQ(policy_.new_window(person("https://outside.example/flood")),
              NewWindowDecision::Ignore);
    EXPECT_FALSE(policy_.allow_navigation(request(By::Person, "https://outside.example/link")));
    // Still the app's own: a new window to it replaces the page whatever the rate.
    EXPECT_EQ(policy_.new_window(person("https://app.example/c")), NewWindowDecision::NavigateHere);

    now_ += OpenRate::kInterval;
    EXPECT_EQ(policy_.new_window(person("https://outside.example/later")),
              NewWindowDecision::OpenExternally);
    EXPECT_EQ(policy_.new_window(person("https://outside.example/too-soon")),
              NewWindowDecision::Ignore);
    // A long pause gives a burst back, never more.
    now_ += OpenRate::kInterval * 100;
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(policy_.allow_navigation(request(By::Person, "https://outside.example/x")));
    queue_->run();
    EXPECT_EQ(opened_.size(), OpenRate::kBurst + 1 + OpenRate::kBurst);
    EXPECT_EQ(opened_.back(), "https://outside.example/x");
    EXPECT_EQ(std::count(opened_.begin(), opened_.end(), "https://outside.example/flood"), 0);
}

TEST_F(NavigationPolicyTest, APageStartsALimitedNumberOfDownloads) {
    const DownloadRequest own_top{"https://app.example/deals", true, false};
    for (std::size_t i = 0; i < NavigationPolicy::kMaxDownloadsPerPage; ++i)
        ASSERT_TRUE(policy_.allow_download(own_top)) << i;
    EXPECT_FALSE(policy_.allow_download(own_top));
    EXPECT_FALSE(policy_.allow_download({"https://app.example/deals", false, true}));
    // The next page starts its own count; refused kinds stay refused and count nothing.
    queue_->begin_page();
    EXPECT_FALSE(policy_.allow_download({"https://app.example/deals", false, false}));
    for (std::size_t i = 0; i < NavigationPolicy::kMaxDownloadsPerPage; ++i)
        ASSERT_TRUE(policy_.allow_download({"https://outside.example/", false, true})) << i;
    EXPECT_FALSE(policy_.allow_download(own_top));
}

}  // namespace
