// One window's decisions driven through a fake platform, as a backend drives them: what the
// window loads, shows and is titled after each engine signal.
#include "host/core/window_core.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quarnel::host::core;
using std::chrono::milliseconds;
using Timer = WindowPlatform::Timer;

constexpr char kApp[] = "https://app.example/deals/7";

class FakePlatform : public WindowPlatform {
  public:
    std::string title() const override { return title_; }
    void set_title(const std::string& title) override { title_ = title; }
    void load(const std::string& address) override {
        did.push_back("load " + address);
        loading_ = true;
    }
    void show_built_in(const PageRecovery::Show& page) override {
        did.push_back("built-in " + std::string(reason_word(page.reason)));
        loading_ = true;
    }
    bool loading() const override { return loading_; }
    void start_timer(Timer, milliseconds wait) override { timer = wait; }
    void stop_timer(Timer) override { timer.reset(); }
    void set_devtools_enabled(bool enabled) override {
        did.push_back(enabled ? "devtools on" : "devtools off");
    }

    std::string title_ = "Deals";
    bool loading_ = false;
    std::optional<milliseconds> timer;
    std::vector<std::string> did;  // loads, pages shown, developer tools
};

// What the engine says, in the order a backend passes it on.
enum class Signal {
    Unreachable,    // the top frame's load failed: connection refused
    Cancelled,      // it gave way to something else
    BuiltInCommit,  // the built-in page's document, then the end of its load
    AppCommit,      // the app's document, then the end of its load
    LoadEnds,       // a load without a document of its own ended
    NetworkBack,
    WaitEnds,  // the running timer's end
    Crash,
    Retitle,  // the page set a title of its own
    DevTools,
};

struct Window {
    FakePlatform platform;
    WindowCore core{platform,
                    {.app_name = "Quarnel",
                     .icon_png = {},
                     .times = {milliseconds(100), milliseconds(500)},
                     .probe_url = {}}};

    void send(Signal signal) {
        switch (signal) {
            case Signal::Unreachable:
                platform.loading_ = false;
                core.load_failed(kApp, LoadFailure::ConnectionRefused, true);
                core.load_ended();
                break;
            case Signal::Cancelled:
                platform.loading_ = false;
                core.load_failed(kApp, LoadFailure::Cancelled, true);
                core.load_ended();
                break;
            case Signal::BuiltInCommit:
            case Signal::AppCommit:
                core.document_committed(signal == Signal::BuiltInCommit);
                platform.loading_ = false;
                core.load_ended();
                break;
            case Signal::LoadEnds:
                platform.loading_ = false;
                core.load_ended();
                break;
            case Signal::NetworkBack:
                core.network_changed(true);
                break;
            case Signal::WaitEnds:
                if (platform.timer) {
                    platform.timer.reset();
                    core.timer_due(Timer::Retry);
                }
                break;
            case Signal::Crash:
                platform.loading_ = false;
                core.process_gone(kApp);
                break;
            case Signal::Retitle:
                platform.title_ = "Deal 7";
                break;
            case Signal::DevTools:
                core.devtools_asked();
                break;
        }
    }
};

struct Case {
    const char* name;
    std::vector<Signal> signals;
    std::vector<std::string> did;
    bool built_in_at_end;
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Window window;
        window.platform.loading_ = true;  // the start address
        for (auto signal : c.signals) window.send(signal);
        EXPECT_EQ(window.platform.did, c.did) << c.name;
        EXPECT_EQ(window.core.built_in_page_showing(), c.built_in_at_end) << c.name;
    }
}

using S = Signal;
const std::string kLoad = std::string("load ") + kApp;

TEST(WindowCore, TheNetworkComingBackDuringALoadIsHeardWhenTheLoadEnds) {
    run({
        {"while the built-in page loads: once it has",
         {S::Unreachable, S::NetworkBack, S::BuiltInCommit},
         {"built-in server-unreachable", kLoad},
         true},
        {"then the app comes", {S::Unreachable, S::NetworkBack, S::BuiltInCommit, S::AppCommit},
         {"built-in server-unreachable", kLoad}, false},
        {"while no load runs: at once",
         {S::Unreachable, S::BuiltInCommit, S::NetworkBack, S::AppCommit},
         {"built-in server-unreachable", kLoad},
         false},
        {"during a try that fails: once more when the built-in page is back",
         {S::Unreachable, S::BuiltInCommit, S::WaitEnds, S::NetworkBack, S::Unreachable,
          S::BuiltInCommit, S::AppCommit},
         {"built-in server-unreachable", kLoad, "built-in server-unreachable", kLoad},
         false},
        {"during a try that brings the app: nothing more",
         {S::Unreachable, S::BuiltInCommit, S::WaitEnds, S::NetworkBack, S::AppCommit},
         {"built-in server-unreachable", kLoad},
         false},
        {"a try that gave way waits on; the network is heard",
         {S::Unreachable, S::BuiltInCommit, S::WaitEnds, S::Cancelled, S::NetworkBack},
         {"built-in server-unreachable", kLoad, kLoad},
         true},
        {"nothing shows: nothing to do", {S::NetworkBack, S::AppCommit, S::NetworkBack}, {}, false},
    });
}

TEST(WindowCore, ACrashDuringTheBuiltInPageIsReloadedOnceThenWaitsForAPerson) {
    run({
        {"one crash: the failed address again",
         {S::Unreachable, S::BuiltInCommit, S::Crash},
         {"built-in server-unreachable", kLoad},
         true},
        {"two within a minute: the page for a crash, no more tries",
         {S::Unreachable, S::BuiltInCommit, S::Crash, S::Unreachable, S::BuiltInCommit, S::Crash,
          S::BuiltInCommit, S::WaitEnds, S::NetworkBack, S::LoadEnds},
         {"built-in server-unreachable", kLoad, "built-in server-unreachable",
          "built-in page-crashed"},
         true},
        {"a person's Retry brings the app",
         {S::Crash, S::AppCommit, S::Crash, S::BuiltInCommit, S::AppCommit},
         {kLoad, "built-in page-crashed"},
         false},
    });
}

TEST(WindowCore, TheTitleSaysOfflineWhileTheBuiltInPageShows) {
    struct TitleCase {
        const char* name;
        std::vector<Signal> signals;
        std::string title;
    };
    const std::vector<TitleCase> cases{
        {"shown", {S::Unreachable, S::BuiltInCommit}, "Quarnel (offline)"},
        {"shown again keeps the first", {S::Unreachable, S::BuiltInCommit, S::WaitEnds,
                                         S::Unreachable, S::BuiltInCommit, S::AppCommit},
         "Deals"},
        {"the app back", {S::Unreachable, S::BuiltInCommit, S::AppCommit}, "Deals"},
        {"retitled meanwhile: theirs stays",
         {S::Unreachable, S::BuiltInCommit, S::Retitle, S::AppCommit},
         "Deal 7"},
        {"after a crash", {S::Crash, S::AppCommit, S::Crash, S::BuiltInCommit}, "Quarnel (offline)"},
    };
    for (const auto& c : cases) {
        Window window;
        for (auto signal : c.signals) window.send(signal);
        EXPECT_EQ(window.platform.title(), c.title) << c.name;
    }
}

TEST(WindowCore, DeveloperToolsAreThePagesThatAskedForThem) {
    run({
        {"never asked", {S::AppCommit, S::AppCommit}, {}, false},
        {"asked: on until the next document",
         {S::AppCommit, S::DevTools, S::DevTools, S::AppCommit, S::AppCommit},
         {"devtools on", "devtools on", "devtools off"},
         false},
        {"the built-in page is a document too",
         {S::DevTools, S::Unreachable, S::BuiltInCommit},
         {"devtools on", "built-in server-unreachable", "devtools off"},
         true},
    });
}

}  // namespace
