// Events between pages and native code, and the native objects a page holds: who hears an
// event, in which order, and what goes when the page goes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_app.hpp"

namespace {

using quarnel::host::Invoke;
using quarnel::host::Resource;
using quarnel::host::Responder;
using quarnel::host::WindowEvent;
using quarnel::testing::RecordingWindow;
using quarnel::testing::TestApp;

struct Outcome {
    bool ok = false;
    std::string text;
};

// Runs a host command as the page in `label` calls it, past the access check.
Outcome call(TestApp& t, const std::string& command, nlohmann::json args,
             const std::string& label = "main") {
    std::optional<Outcome> outcome;
    t.core->dispatch_host_command(Invoke{command, std::move(args), label, "https://example.test/",
                                         Responder([&outcome](bool ok, std::string text) {
                                             outcome = {ok, text};
                                         })},
                                  "not found");
    return outcome.value_or(Outcome{false, "never settled"});
}

// The page deliveries a window was sent, as "<callback>:<event>:<payload>".
std::vector<std::string> deliveries(const RecordingWindow& window) {
    std::vector<std::string> seen;
    const std::string head = "window.__hostInternals&&window.__hostInternals.deliver(";
    for (const auto& script : window.scripts()) {
        if (!script.starts_with(head)) continue;
        auto comma = script.find(',', head.size());
        auto message = nlohmann::json::parse(script.substr(comma + 1, script.size() - comma - 3));
        seen.push_back(script.substr(head.size(), comma - head.size()) + ":" +
                       message["event"].get<std::string>() + ":" + message["payload"].dump());
    }
    return seen;
}

TEST(Events, ReachListenersInOrderAndStopAfterUnlistenAndWhenThePageGoes) {
    auto t = TestApp::make();
    auto main = t.add_window("main");
    auto other = t.add_window("other");
    std::vector<std::string> native;
    t.app.events().listen_native("deal-saved",
                                 [&](std::string_view payload) { native.emplace_back(payload); });

    auto first = call(t, "host:event.listen", {{"event", "deal-saved"}, {"handler", 11}});
    auto second = call(t, "host:event.listen", {{"event", "deal-saved"}, {"handler", 12}});
    call(t, "host:event.listen", {{"event", "deal-saved"}, {"handler", 21}}, "other");
    ASSERT_TRUE(first.ok && second.ok) << first.text << second.text;

    EXPECT_TRUE(call(t, "host:event.emit", {{"event", "deal-saved"}, {"payload", {{"n", 1}}}}).ok);
    EXPECT_TRUE(call(t, "host:event.emit_to",
                     {{"target", "main"}, {"event", "deal-saved"}, {"payload", 2}}, "other")
                    .ok);
    EXPECT_EQ(deliveries(*main),
              (std::vector<std::string>{"11:deal-saved:{\"n\":1}", "12:deal-saved:{\"n\":1}",
                                        "11:deal-saved:2", "12:deal-saved:2"}));
    EXPECT_EQ(deliveries(*other), (std::vector<std::string>{"21:deal-saved:{\"n\":1}"}));
    EXPECT_EQ(native, (std::vector<std::string>{"{\"n\":1}"}));

    // Another window's page can't take this page's listener away.
    EXPECT_FALSE(call(t, "host:event.unlisten", {{"eventId", std::stoul(first.text)}}, "other").ok);
    EXPECT_TRUE(call(t, "host:event.unlisten", {{"eventId", std::stoul(first.text)}}).ok);
    call(t, "host:event.emit", {{"event", "deal-saved"}});
    EXPECT_EQ(deliveries(*main).back(), "12:deal-saved:null");
    EXPECT_EQ(deliveries(*main).size(), 5u);

    // A reload takes the page's listeners with it; native ones and other windows' stay.
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
    EXPECT_FALSE(call(t, "host:event.unlisten", {{"eventId", std::stoul(second.text)}}).ok);
    call(t, "host:event.emit", {{"event", "deal-saved"}, {"payload", 3}});
    EXPECT_EQ(deliveries(*main).size(), 5u);
    EXPECT_EQ(deliveries(*other).back(), "21:deal-saved:3");
    EXPECT_EQ(native.back(), "3");
}

TEST(Events, WindowAndApplicationEventsReachThePagesThatAskedForThem) {
    auto t = TestApp::make();
    auto main = t.add_window("main");
    call(t, "host:event.listen", {{"event", "host:window-resized"}, {"handler", 5}});
    auto focus = call(t, "host:app.register_listener", {{"event", "focusChanged"}, {"handler", 6}});
    auto exit = call(t, "host:app.register_listener", {{"event", "exitRequested"}, {"handler", 7}});
    ASSERT_TRUE(focus.ok && exit.ok) << focus.text << exit.text;

    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Resized, {}, {800, 600}});
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Focused, {}, {}});
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
    EXPECT_EQ(deliveries(*main),
              (std::vector<std::string>{
                  R"(5:host:window-resized:{"label":"main","size":{"height":600,"width":800}})",
                  R"(6:host:app-focus-changed:{"focused":true,"label":"main"})",
                  R"(7:host:app-exit-requested:{"code":0})"}));

    EXPECT_TRUE(call(t, "host:app.remove_listener", {{"eventId", std::stoul(focus.text)}}).ok);
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Unfocused, {}, {}});
    EXPECT_EQ(deliveries(*main).size(), 3u);
}

TEST(Events, BadCallsAreRejectedWithAReason) {
    auto t = TestApp::make();
    t.add_window("main");
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* rejection;
    };
    const Case cases[] = {
        {"host:event.listen", {{"handler", 1}}, "event must be a string"},
        {"host:event.listen",
         {{"event", "a b"}, {"handler", 1}},
         "invalid event name `a b`: use letters, digits, '-', '/', ':' and '_' only"},
        {"host:event.listen",
         {{"event", ""}, {"handler", 1}},
         "invalid event name ``: use letters, digits, '-', '/', ':' and '_' only"},
        {"host:event.listen",
         {{"event", "x"}},
         "handler must be a callback id from registerCallback"},
        {"host:event.listen",
         {{"event", "x"}, {"handler", -1}},
         "handler must be a callback id from registerCallback"},
        {"host:event.listen",
         {{"event", "x"}, {"handler", 1LL << 40}},
         "handler must be a callback id from registerCallback"},
        {"host:event.emit",
         {{"event", "host:window-resized"}},
         "event `host:window-resized` is the host's own and can't be emitted by a page"},
        {"host:event.emit_to", {{"event", "x"}}, "target must be a window label"},
        {"host:event.emit_to", {{"event", "x"}, {"target", "nowhere"}}, "window nowhere not found"},
        {"host:event.unlisten", {{"eventId", 99}}, "no listener 99 in this window"},
        {"host:event.unlisten", {{"eventId", "1"}}, "eventId must be a listener id"},
        {"host:app.register_listener",
         {{"event", "resized"}, {"handler", 1}},
         "unknown application event `resized`: expected focusChanged or exitRequested"},
        {"host:resources.close", {{"rid", 7}}, "resource 7 not found"},
        {"host:resources.close", {}, "rid must be a resource id"},
    };
    for (const auto& c : cases) {
        auto outcome = call(t, c.command, c.args);
        EXPECT_FALSE(outcome.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(outcome.text, c.rejection) << c.command << " " << c.args.dump();
    }
}

struct Tracked final : Resource {
    explicit Tracked(int& alive) : alive(alive) { ++alive; }
    ~Tracked() override { --alive; }
    int& alive;
};

TEST(Resources, GoWhenClosedWhenThePageIsReplacedAndWhenTheWindowCloses) {
    auto t = TestApp::make();
    auto main = t.add_window("main");
    int alive = 0;
    auto table = t.app.resources("main");
    auto closed = table->add(std::make_shared<Tracked>(alive));
    auto kept = table->add(std::make_shared<Tracked>(alive));
    t.app.resources("other")->add(std::make_shared<Tracked>(alive));
    EXPECT_EQ(alive, 3);
    EXPECT_NE(closed, kept);
    EXPECT_NE(table->get<Tracked>(kept), nullptr);

    EXPECT_TRUE(call(t, "host:resources.close", {{"rid", closed}}).ok);
    EXPECT_EQ(alive, 2);
    // An id is never reused: a page holding a stale id can't reach a newer object.
    EXPECT_FALSE(call(t, "host:resources.close", {{"rid", closed}}).ok);
    EXPECT_NE(table->add(std::make_shared<Tracked>(alive)), closed);

    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(table->get<Tracked>(kept), nullptr);

    t.app.resources("main")->add(std::make_shared<Tracked>(alive));
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
    EXPECT_EQ(alive, 1);  // only the other window's
}

}  // namespace
