// What reaches the host from the windowing system's callbacks: an exception must stop at the
// host's edge, and a failed start must release what it built.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "host/builder.hpp"
#include "lib/run.hpp"
#include "test_app.hpp"

namespace {

using quarnel::Expected;
using quarnel::unexpected;
using quarnel::host::App;
using quarnel::host::Invoke;
using quarnel::host::Responder;
using quarnel::host::Window;
using quarnel::host::WindowEvent;
using quarnel::host::WindowSettings;

// A backend without a display: windows are recording windows; the loop runs the ready
// callback and ends at once. It says on standard error when it goes.
class FakeBackend final : public quarnel::host::Backend {
  public:
    // Read at each create_window, so a test clears it before handing the backend over.
    bool windows_work = true;
    // The death test matches this line ahead of the error text, which is how it sees that the
    // backend went before the process reported and exited.
    ~FakeBackend() override { std::fputs("backend released\n", stderr); }
    Expected<void, std::string> init(const quarnel::host::ApplicationDescription&) override {
        return {};
    }
    Expected<std::shared_ptr<Window>, std::string> create_window(
        const WindowSettings& settings, quarnel::host::BackendEvents&) override {
        // This text travels up through the set-up hook's failure into the message the death test
        // expects.
        if (!windows_work) return unexpected(std::string("no web view here"));
        return std::shared_ptr<Window>(
            std::make_shared<quarnel::testing::RecordingWindow>(settings.label));
    }
    // on_ready runs before this returns, so a quit made inside it already decides the exit code;
    // without one the result is 0.
    int run_loop(const std::function<void()>& on_ready) override {
        on_ready();
        return exit_code_;
    }
    void quit(int exit_code) override { exit_code_ = exit_code; }

  private:
    int exit_code_ = 0;
};

class ThrowingPlugin final : public quarnel::host::Plugin {
  public:
    int events = 0;
    std::string name() const override { return "throwing"; }
    void on_window_event(App&, Window&, const WindowEvent&) override {
        // Counted before the throw, so the test can tell a plug-in that was called and threw from
        // one that was never reached.
        ++events;
        throw std::runtime_error("plug-in trouble");
    }
};

// The responder keeps a reference to `settled` and appends to it, so the list has to outlive the
// call. Each settlement adds one entry, which would make a double answer visible.
Invoke call_of(std::string command, std::vector<std::pair<bool, std::string>>& settled) {
    return Invoke{command, nlohmann::json::object(), "main", "https://example.test/",
                  Responder([&settled](bool ok, std::string text) {
                      settled.emplace_back(ok, std::move(text));
                  })};
}

}  // namespace

TEST(HostCallbacks, ExceptionsFromCommandsAndPluginsStopAtTheHost) {
    auto test = quarnel::testing::TestApp::make();
    test.core->description.access_policy = nullptr;
    std::vector<std::pair<bool, std::string>> settled;

    // This handler throws with the responder still in the call, so the host has to settle it: the
    // page gets a rejection naming the command and the exception's text.
    test.core->handler = [](const App&, Invoke&) -> bool { throw std::runtime_error("boom"); };
    EXPECT_NO_THROW(test.core->on_page_call(call_of("explode", settled)));
    // A handler that moved the responder away and then threw leaves nothing to settle.
    test.core->handler = [](const App&, Invoke& call) -> bool {
        // Moving the responder out leaves the call without one. The host must notice this after
        // the throw and not reject a call that was already answered.
        Responder taken = std::move(call.responder);
        taken.resolve("answered first");
        throw std::runtime_error("late trouble");
    };
    EXPECT_NO_THROW(test.core->on_page_call(call_of("moved", settled)));
    // Comparing the whole list proves that each call was settled exactly once, in order: "explode"
    // rejected by the host, "moved" resolved by its handler.
    EXPECT_EQ(settled, (std::vector<std::pair<bool, std::string>>{
                           {false, "Command explode failed: boom"}, {true, "answered first"}}));

    auto first = std::make_unique<ThrowingPlugin>();
    auto second = std::make_unique<ThrowingPlugin>();
    // Ownership moves to the core below, but the objects themselves stay where they are, so these
    // pointers still reach the counters afterwards.
    ThrowingPlugin* first_seen = first.get();
    ThrowingPlugin* second_seen = second.get();
    test.core->plugins.push_back(std::move(first));
    test.core->plugins.push_back(std::move(second));
    auto window = test.add_window("other");
    EXPECT_NO_THROW(
        test.core->on_window_event(*window, WindowEvent{WindowEvent::Kind::Moved, {1, 2}, {}}));
    EXPECT_EQ(first_seen->events, 1);
    // The second plug-in hears the event although the first one threw, so exceptions are caught
    // around each plug-in and not around the whole round.
    EXPECT_EQ(second_seen->events, 1);
}

TEST(HostCallbacks, ASetUpHookThatThrowsFailsTheRunAndReleasesItsWindow) {
    // A weak pointer watches the window without keeping it alive, so expiry after the run shows
    // that nobody else holds it either.
    std::weak_ptr<Window> made;
    quarnel::host::Builder builder;
    builder.backend(std::make_unique<FakeBackend>());
    builder.setup([&](const App& app) -> Expected<void, quarnel::host::StartFailure> {
        WindowSettings settings;
        settings.label = "main";
        auto window = app.create_window(settings);
        if (window) made = *window;
        // Thrown after the window exists, so the failed run has something to release. The hook's
        // own handle goes as the exception unwinds.
        throw std::runtime_error("hook trouble");
    });
    auto description = quarnel::shell::build_application_description();
    ASSERT_TRUE(description);

    auto ran = builder.run(std::move(*description));

    // The exception comes out as an ordinary failed result with the hook's prefix, not as an
    // exception from run.
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().text, "set-up hook failed: hook trouble");
    EXPECT_TRUE(made.expired());
}

TEST(HostCallbacksDeathTest, AFailedStartReleasesTheBackendBeforeExitingWith101) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, which matters when threads may already be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    quarnel::testing::TempHome home;
    auto failing_description =
        []() -> Expected<quarnel::host::ApplicationDescription, std::string> {
        return unexpected(std::string("version text does not parse"));
    };
    // The pattern is anchored at both ends, so standard error must hold exactly these two lines in
    // this order. The backend is built inside the statement and so lives only in the child
    // process.
    EXPECT_EXIT(quarnel::run_with(failing_description, std::make_unique<FakeBackend>()),
                ::testing::ExitedWithCode(101),
                "^backend released\nfailed to create the generated application description: "
                "version text does not parse\n$");

    // Here the description is good and the failure comes later, when the set-up hook asks for a
    // window. The backend must still be released before the message is written.
    auto without_web_view = [] {
        auto backend = std::make_unique<FakeBackend>();
        backend->windows_work = false;
        return backend;
    };
    EXPECT_EXIT(
        quarnel::run_with(quarnel::shell::build_application_description, without_web_view()),
        ::testing::ExitedWithCode(101),
        "^backend released\nerror while running Quarnel app shell: set-up hook failed: "
        "no web view here\n$");
}
