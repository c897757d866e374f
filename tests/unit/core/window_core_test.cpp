// One window's decisions driven through a fake platform, as a backend drives them: what the
// window loads, shows and is titled after each engine signal, and how it ends.
#include "host/core/window_core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include "../test_app.hpp"

namespace {

using namespace quarnel::host::core;
using quarnel::host::BackendEvents;
using quarnel::host::Invoke;
using quarnel::host::WindowEvent;
using quarnel::testing::RecordingWindow;
using std::chrono::milliseconds;
using Timer = WindowPlatform::Timer;

// Drives one WindowCore against a fake platform that logs what it is asked to do, then compares
// the log, the title and the events. A test lists signals, Window::send turns each into the calls
// a backend would make, and run() checks the whole log. Nothing moves by itself: timers only hold
// their wait, barriers hold their callback, and the wake callback is empty, so a step has to fire
// each one. A load is reported in a fixed order: started, then failed or committed, then ended.
constexpr char kApp[] = "https://app.example/deals/7";

class FakePlatform : public WindowPlatform {
  public:
    std::string title() const override { return title_; }
    // Title changes are left out of the log, so the tests that care read title() and the others
    // need not list them.
    void set_title(const std::string& title) override { title_ = title; }
    // Reports success but starts nothing. The core therefore sits between asking and the engine's
    // start until a signal calls load_started(), a gap that some cases put a network change into.
    bool load(const std::string& address) override {
        did.push_back("load " + address);
        return true;
    }
    bool show_built_in(const PageRecovery::Show& page) override {
        did.push_back("built-in " + std::string(reason_word(page.reason)));
        return true;
    }
    // Each timer has one slot, so starting it again replaces the earlier wait. Nothing counts
    // down: the WaitEnds steps stand for the time running out.
    void start_timer(Timer timer, milliseconds wait) override {
        timers[static_cast<std::size_t>(timer)] = wait;
    }
    void stop_timer(Timer timer) override { timers[static_cast<std::size_t>(timer)].reset(); }
    void set_devtools_enabled(bool enabled) override {
        did.push_back(enabled ? "devtools on" : "devtools off");
    }
    void run_script(const std::string& script) override { did.push_back("script " + script); }
    // False means that there is no page to ask and that the callback was not kept, so the caller
    // must not wait for it. Otherwise the callback stays in barriers until a test calls it.
    bool after_page_scripts(std::function<void()> done) override {
        if (!page) return false;
        did.push_back("barrier");
        barriers.push_back(std::move(done));
        return true;
    }
    void destroy() override { did.push_back("destroy"); }
    void release() override { did.push_back("release"); }

    std::optional<milliseconds>& timer(Timer which) {
        return timers[static_cast<std::size_t>(which)];
    }

    std::string title_ = "Deals";
    bool page = true;  // a web view to ask
    // Indexed by the Timer's value; an empty slot is a timer that isn't running.
    std::array<std::optional<milliseconds>, kTimers> timers;
    std::vector<std::function<void()>> barriers;  // the page's answers still to come
    std::vector<std::string> did;  // loads, pages shown, developer tools, scripts, the end
};

// Keeps only each event's kind, so tests compare which events came and in what order, not their
// contents.
struct RecordingEvents final : BackendEvents {
    std::vector<Invoke> calls;
    std::vector<WindowEvent::Kind> events;
    void on_page_call(Invoke call) override { calls.push_back(std::move(call)); }
    void on_window_event(quarnel::host::Window&, const WindowEvent& event) override {
        events.push_back(event.kind);
    }
};

// What the engine says, in the order a backend passes it on.
enum class Signal {
    Unreachable,    // the top frame's load started and failed: connection refused
    Cancelled,      // it started and gave way to something else
    BuiltInCommit,  // the built-in page's load starts, commits and ends
    AppCommit,      // the app's load starts, commits and ends
    LoadEnds,       // a load without a document of its own ended
    Starts,         // the engine started the load the shell asked for
    NetworkBack,
    WaitEnds,  // the retry timer's end
    Crash,
    Retitle,  // the page set a title of its own
    DevTools,
};

struct Window {
    RecordingWindow window{"main"};
    RecordingEvents events;
    FakePlatform platform;
    // Declared last because its initialiser takes references to the three members above. Being
    // last, it is also destroyed first, while they still exist.
    WindowCore core{platform,
                    {.window = window,
                     .events = events,
                     .wake = [] {},
                     .recovery = {.app_name = "Quarnel",
                                  .icon_png = {},
                                  .times = {milliseconds(100), milliseconds(500)},
                                  .probe_url = {}},
                     .own_origins = {"https://app.example"},
                     .open_externally = [this](const std::string& url) {
                         // Goes into the same log as the loads, so a case that expects an exact
                         // log also proves that no address was handed outside.
                         platform.did.push_back("open " + url);
                     }}};

    // Nothing ends this load here, so every test begins with one under way.
    Window() { core.load_started(); }  // the start address

    void send(Signal signal) {
        switch (signal) {
            // Ends the failed load as well. The built-in page that the core asks for in response
            // is a load of its own, which only a later BuiltInCommit reports.
            case Signal::Unreachable:
                core.load_started();
                core.load_failed(kApp, LoadFailure::ConnectionRefused, true);
                core.load_ended();
                break;
            case Signal::Cancelled:
                core.load_started();
                core.load_failed(kApp, LoadFailure::Cancelled, true);
                core.load_ended();
                break;
            case Signal::BuiltInCommit:
            case Signal::AppCommit:
                core.load_started();
                core.document_committed(signal == Signal::BuiltInCommit
                                            ? WindowCore::Document::BuiltIn
                                            : WindowCore::Document::App);
                core.load_ended();
                break;
            case Signal::LoadEnds:
                core.load_ended();
                break;
            case Signal::Starts:
                core.load_started();
                break;
            case Signal::NetworkBack:
                core.network_changed(true);
                break;
            case Signal::WaitEnds:
                // Does nothing when no retry is waiting, as with a real timer that was stopped.
                // The slot is emptied before the call because timer_due() may start the timer
                // again, and emptying it afterwards would wipe out the new wait.
                if (platform.timer(Timer::Retry)) {
                    platform.timer(Timer::Retry).reset();
                    core.timer_due(Timer::Retry);
                }
                break;
            case Signal::Crash:
                core.process_gone(kApp);
                break;
            case Signal::Retitle:
                // Written straight to the platform, past the core, as a page does it. The core can
                // notice only by reading the title back.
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
    // The complete log in order, so one load too many fails a case just as a missing one does.
    std::vector<std::string> did;
    bool built_in_at_end;
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // A fresh window for each case: crash history, waits and a remembered network change must
        // not carry over.
        Window window;
        for (auto signal : c.signals) window.send(signal);
        EXPECT_EQ(window.platform.did, c.did) << c.name;
        EXPECT_EQ(window.core.built_in_page_showing(), c.built_in_at_end) << c.name;
    }
}

using S = Signal;
const std::string kLoad = std::string("load ") + kApp;

// A network change during a load must neither interrupt that load nor be forgotten. It is held
// until the load ends and is dropped if the app's page arrived meanwhile. Several changes during
// one load count as one, and the time between the shell's request and the engine's start counts as
// loading too.
TEST(WindowCore, TheNetworkComingBackDuringALoadIsHeardWhenTheLoadEnds) {
    // Take the try that fails: Unreachable logs the built-in page, WaitEnds logs a load, and
    // NetworkBack logs nothing because that load is pending. The second Unreachable logs the
    // built-in page again, and once that page's own load ends the held change logs the second
    // load. AppCommit then adds nothing, which makes four entries.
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
        {"between the shell's ask and the engine's start: once, when that try ends",
         {S::Unreachable, S::BuiltInCommit, S::WaitEnds, S::NetworkBack, S::NetworkBack,
          S::Unreachable, S::BuiltInCommit},
         {"built-in server-unreachable", kLoad, "built-in server-unreachable", kLoad},
         true},
        {"the started try is the one asked for: its end is waited for too",
         {S::Unreachable, S::BuiltInCommit, S::WaitEnds, S::Starts, S::NetworkBack,
          S::NetworkBack, S::AppCommit},
         {"built-in server-unreachable", kLoad},
         false},
        {"nothing shows: nothing to do", {S::NetworkBack, S::AppCommit, S::NetworkBack}, {}, false},
    });
}

// The signals carry no times, so the crashes of a case fall moments apart and the second lands
// within the minute. In the last case the app's page commits between the two crashes and the
// second still gives the crash page: a successful load doesn't clear the crash history. After that
// page shows, neither a wait, the network nor the end of a load may try again.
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
    // In the second case the built-in page shows twice. Had the core saved the title again at the
    // second failure, it would have saved its own "Quarnel (offline)" and AppCommit would bring
    // that back instead of "Deals". In the retitled case the title is no longer the one the core
    // set, so it must be left alone.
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

// Each request reaches the platform, hence "devtools on" twice, but only the first document after
// them logs "devtools off"; the next finds them off already. In the last case "built-in" comes
// before "devtools off": the failed load brought no document, so the tools stay on until the
// built-in page commits.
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

// The close handshake: the page hears of the close (the queued events, then an empty script),
// and the window goes once it answers or once the wait ends, never twice.
TEST(WindowCore, AClosingWindowGoesOnceThePageHeardOrTheWaitEnded) {
    enum class Step { Close, Answer, WaitEnds, Destroyed };
    struct CloseCase {
        const char* name;
        bool page;
        std::vector<Step> steps;
        std::vector<bool> close_answers;  // what each close request returned
        std::vector<std::string> did;
    };
    using St = Step;
    // Without a page, close_requested() returns true and "destroy" is absent from the log: the
    // caller may let the window go itself. With a page it returns false, and the core calls
    // destroy() later. "release" appears only once Destroyed was reported, so the case asked
    // twice, which has no such step, stops at "destroy".
    const std::vector<CloseCase> cases{
        {"the page answers", true, {St::Close, St::Answer, St::Destroyed}, {false},
         {"script queued", "barrier", "destroy", "release"}},
        {"the page never answers", true, {St::Close, St::WaitEnds, St::Destroyed}, {false},
         {"script queued", "barrier", "destroy", "release"}},
        {"a late answer after the wait", true,
         {St::Close, St::WaitEnds, St::Destroyed, St::Answer}, {false},
         {"script queued", "barrier", "destroy", "release"}},
        {"asked twice: one barrier", true, {St::Close, St::Close, St::Answer}, {false, false},
         {"script queued", "barrier", "destroy"}},
        {"no page to ask: at once", false, {St::Close}, {true}, {"script queued"}},
        {"destroyed by the system meanwhile", true, {St::Close, St::Destroyed, St::Answer}, {false},
         {"script queued", "barrier", "release"}},
        {"after the end", true, {St::Destroyed, St::Close}, {true}, {"release"}},
    };
    for (const auto& c : cases) {
        Window window;
        window.platform.page = c.page;
        // Something the close queued for the page: it goes before the barrier.
        window.core.queue()->push([&] { window.platform.did.push_back("script queued"); });
        std::vector<bool> answers;
        for (auto step : c.steps) {
            switch (step) {
                case St::Close:
                    // No step runs the queue, yet "script queued" is expected ahead of "barrier":
                    // the close request has to drain the queue before it asks the page. In the
                    // case after the end the queue was closed first, so the script is dropped and
                    // the log holds only "release".
                    answers.push_back(window.core.close_requested());
                    break;
                case St::Answer:
                    // The exchange empties the list before any callback runs, so each is called
                    // once, and a callback that added a barrier would not change the vector being
                    // walked.
                    for (auto& done : std::exchange(window.platform.barriers, {})) done();
                    break;
                case St::WaitEnds:
                    // Fires only while the wait is running. In the case where the page never
                    // answers, this is what leads to "destroy".
                    if (window.platform.timer(Timer::CloseWait)) {
                        window.platform.timer(Timer::CloseWait).reset();
                        window.core.timer_due(Timer::CloseWait);
                    }
                    break;
                case St::Destroyed:
                    // Stands for the platform reporting that the window is gone, whether the core
                    // asked for that or the system did it. Answers given after this step must log
                    // nothing.
                    window.core.frame_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
                    break;
            }
        }
        EXPECT_EQ(answers, c.close_answers) << c.name;
        EXPECT_EQ(window.platform.did, c.did) << c.name;
        // Looks only at cases with a Destroyed step; a close still waiting for its page may
        // rightly have the timer running.
        EXPECT_FALSE(window.platform.timer(Timer::CloseWait) &&
                     std::count(c.steps.begin(), c.steps.end(), St::Destroyed))
            << c.name << ": the wait outlived the window";
    }
}

TEST(WindowCore, TheEndClosesTheQueueStopsTheWaitsAndIsTold) {
    Window window;
    window.send(S::Unreachable);  // a retry wait runs
    // Must hold first: without a running wait, the later check that the timer is stopped would
    // pass and prove nothing.
    ASSERT_TRUE(window.platform.timer(Timer::Retry));
    // An ordinary event is passed on and ends nothing, while Destroyed is passed on and also shuts
    // the window down. The list of events below checks both, in order.
    window.core.frame_event(WindowEvent{WindowEvent::Kind::Resized, {}, {}});
    window.core.frame_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
    EXPECT_FALSE(window.platform.timer(Timer::Retry));
    EXPECT_TRUE(window.core.queue()->closed());
    EXPECT_EQ(window.events.events,
              (std::vector<WindowEvent::Kind>{WindowEvent::Kind::Resized,
                                              WindowEvent::Kind::Destroyed}));
    // A late retry asks nothing of a window that is gone.
    window.core.load(kApp);
    // The first entry comes from the failed load at the start. With "release" last, the load asked
    // for after the end left no trace.
    EXPECT_EQ(window.platform.did, (std::vector<std::string>{"built-in server-unreachable",
                                                             "release"}));
}

// Scripts and replies are the document's that was current when they were handed over.
TEST(WindowCore, ScriptsAndRepliesReachOnlyTheirOwnDocument) {
    Window window;
    window.core.eval("kept()");
    // Runs kept() while its document is still current. dropped() is handed over after this, so it
    // is still queued when the next document commits.
    window.core.run_tasks();
    window.core.eval("dropped()");
    std::vector<std::string> replies;
    ASSERT_EQ(window.core.page_message(R"(3 {"cmd":"host:app.version","args":{}})", kApp,
                                       [&](std::string reply) { replies.push_back(reply); }),
              Received::Dispatched);
    ASSERT_EQ(window.events.calls.size(), 1u);
    EXPECT_EQ(window.events.calls[0].page_url, kApp);
    EXPECT_EQ(window.events.calls[0].window_label, "main");
    // Replaces the document with both a script and a call outstanding. The call itself was
    // accepted earlier, so only its reply is lost, even though the responder still exists and is
    // used.
    window.send(S::AppCommit);
    window.events.calls[0].responder.resolve(R"("1.0")");
    window.core.run_tasks();
    EXPECT_EQ(window.platform.did, std::vector<std::string>{"script kept()"});
    EXPECT_TRUE(replies.empty());
    // A single event for the whole sequence: the commit tells the backend once that the page was
    // replaced.
    EXPECT_EQ(window.events.events, std::vector<WindowEvent::Kind>{WindowEvent::Kind::PageReplaced});
}

// A download folder of the test's own.
struct TempFolder {
    // Only picks a name and creates nothing. The random number keeps test processes that run side
    // by side out of each other's folders.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quarnel-window-core-" + std::to_string(std::random_device()()));
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code is used so that a failed removal doesn't throw out of
        // the destructor.
        std::filesystem::remove_all(path, ignored);
    }
};

// The built-in page's title and a download's share the title: whichever ends last, the page's
// own title comes back.
TEST(WindowCore, TheOfflineTitleAndADownloadsTitleGiveBackThePagesTitle) {
    const TempFolder temp;
    const auto& folder = temp.path;
    enum class Order { DownloadEndsLast, AppComesBackLast };
    // Both orders must end at "Deals" because each title is laid over what was there: the download
    // adds its text to the offline title, which itself replaced the page's.
    for (auto order : {Order::DownloadEndsLast, Order::AppComesBackLast}) {
        Window window;
        window.send(S::Unreachable);
        window.send(S::BuiltInCommit);
        EXPECT_EQ(window.platform.title(), "Quarnel (offline)");
        auto started = window.core.downloads().begin(folder, "report.csv", {}, [] {});
        ASSERT_TRUE(started) << started.error();
        // 1 of 4 is the 25% expected in the title.
        window.core.downloads().progress(started->id, 1, 4);
        EXPECT_EQ(window.platform.title(), "Quarnel (offline) \u2014 Downloading report.csv 25%");
        if (order == Order::DownloadEndsLast) {
            // The app returns while the title still reads "Quarnel (offline) — Downloading
            // report.csv 25%". When the download ends, it must not restore the offline title that
            // it found when it began, since that is out of date by now.
            window.send(S::AppCommit);
            window.core.downloads().fail(started->id);
        } else {
            window.core.downloads().fail(started->id);
            EXPECT_EQ(window.platform.title(), "Quarnel (offline)");
            window.send(S::AppCommit);
        }
        EXPECT_EQ(window.platform.title(), "Deals");
    }
}

TEST(WindowCore, AWindowClosedMidDownloadCancelsItAndLeavesNoPartialFile) {
    // Declared before the window so that it is destroyed after it: the folder is removed only when
    // the window's downloads are gone.
    const TempFolder temp;
    const auto& folder = temp.path;
    Window window;
    bool cancelled = false;
    auto started =
        window.core.downloads().begin(folder, "report.csv", {}, [&] { cancelled = true; });
    ASSERT_TRUE(started) << started.error();
    // The partial file exists as soon as the download begins, before any progress. This makes its
    // absence at the end proof that it was removed.
    ASSERT_TRUE(std::filesystem::exists(started->partial_path));
    EXPECT_FALSE(window.core.close_requested());
    // Plays the page's answer, which makes the core log "destroy". The window's end is a separate
    // report on the next line, and the download is checked only after both.
    window.platform.barriers.front()();
    window.core.frame_event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(std::filesystem::exists(started->partial_path));
    EXPECT_EQ(window.platform.did, (std::vector<std::string>{"barrier", "destroy", "release"}));
    // The download list is still reachable after the end but refuses new work, so no file can
    // appear for a window that is gone.
    EXPECT_FALSE(window.core.downloads().begin(folder, "late.csv", {}, [] {}));
}

// Where the policy sends a person's click on an app address that asked for a new window: this
// window loads it as the shell's own navigation, from the queue, never inside the engine's call.
TEST(WindowCore, APersonsNewWindowForAnAppAddressLoadsHereAsTheShellsOwn) {
    Window window;
    const std::string address = "https://app.example/deals/8";
    // The decision is only returned here. The load is put on the queue, so the log stays empty
    // until run_tasks(), which keeps the engine from being asked to navigate while it is still
    // waiting for this answer.
    EXPECT_EQ(window.core.navigation().new_window({.url = address, .user_initiated = true}),
              NewWindowDecision::NavigateHere);
    EXPECT_TRUE(window.platform.did.empty());
    window.core.run_tasks();
    EXPECT_EQ(window.platform.did, std::vector<std::string>{"load " + address});
    EXPECT_TRUE(window.core.loading());
    // The engine reports the shell's own navigation as it likes; it goes ahead all the same.
    EXPECT_TRUE(window.core.navigation().allow_navigation(
        {.url = address, .user_initiated = false, .redirect = false, .main_frame = true}));
}

}  // namespace
