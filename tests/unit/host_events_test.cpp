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

// Starts as a failure, so a default outcome can't pass for a success.
struct Outcome {
    bool ok = false;
    std::string text;
};

// Runs a host command as the page in `label` calls it, past the access check.
Outcome call(TestApp& t, const std::string& command, nlohmann::json args,
             const std::string& label = "main") {
    // The responder writes into this local, so the helper suits only commands that settle before
    // dispatch returns. One that doesn't is reported as "never settled" and fails the caller's
    // check.
    std::optional<Outcome> outcome;
    t.core->dispatch_host_command(Invoke{command, std::move(args), label, "https://example.test/",
                                         Responder([&outcome](bool ok, std::string text) {
                                             outcome = {ok, text};
                                         })},
                                  "not found");
    return outcome.value_or(Outcome{false, "never settled"});
}

// The page deliveries a window was sent, as "<callback>:<event>:<payload>", from the one script
// per emit that calls every listener of the page.
std::vector<std::string> deliveries(const RecordingWindow& window) {
    // The script is taken apart by its text, so this helper depends on the exact wording the host
    // generates. A change to `head`, `tail` or the event field there has to be made here too.
    std::vector<std::string> seen;
    const std::string head = "(function(h,p){if(!h)return;var l=[";
    const std::string tail = "(window.__hostInternals,";
    for (const auto& script : window.scripts()) {
        // Scripts of any other shape are skipped, so a test that needs to know the total number of
        // scripts must look at scripts() itself.
        if (!script.starts_with(head)) continue;
        // The listener list runs from the end of `head` to the first ']'. Putting the brackets
        // back makes it a JSON array that can be parsed.
        auto list = nlohmann::json::parse(
            "[" + script.substr(head.size(), script.find(']') - head.size()) + "]");
        // The 7 is the length of `event:"`, so this points at the first letter of the event's
        // name; the name then runs to the next quote.
        auto event_at = script.find("event:\"") + 7;
        auto event = script.substr(event_at, script.find('"', event_at) - event_at);
        auto payload_at = script.rfind(tail) + tail.size();
        // The payload fills the script from the end of `tail` up to its last two characters, which
        // are cut off. Parsing it also proves that it is valid JSON.
        auto payload =
            nlohmann::json::parse(script.substr(payload_at, script.size() - payload_at - 2));
        // The list is flat with two entries per listener and the callback first, so the loop steps
        // by two: a list of four entries gives two deliveries.
        for (std::size_t i = 0; i < list.size(); i += 2)
            seen.push_back(list[i].dump() + ":" + event + ":" + payload.dump());
    }
    return seen;
}

TEST(Events, ReachListenersInOrderAndStopAfterUnlistenAndWhenThePageGoes) {
    auto t = TestApp::make();
    auto main = t.add_window("main");
    auto other = t.add_window("other");
    std::vector<std::string> native;
    // Native listeners share the event names with pages but belong to no window. They get the
    // payload as JSON text.
    t.app.events().listen_native("deal-saved",
                                 [&](std::string_view payload) { native.emplace_back(payload); });

    // The handler is the page's own callback number. The reply's text is the listener's id, which
    // unlisten needs further down.
    auto first = call(t, "host:event.listen", {{"event", "deal-saved"}, {"handler", 11}});
    auto second = call(t, "host:event.listen", {{"event", "deal-saved"}, {"handler", 12}});
    call(t, "host:event.listen", {{"event", "deal-saved"}, {"handler", 21}}, "other");
    ASSERT_TRUE(first.ok && second.ok) << first.text << second.text;

    EXPECT_TRUE(call(t, "host:event.emit", {{"event", "deal-saved"}, {"payload", {{"n", 1}}}}).ok);
    // Sent by the page in "other" but addressed to "main": only main's two listeners hear it,
    // neither the sender's own listener nor the native one.
    EXPECT_TRUE(call(t, "host:event.emit_to",
                     {{"label", "main"}, {"event", "deal-saved"}, {"payload", 2}}, "other")
                    .ok);
    // Within one event, listeners are called in the order they were registered, 11 before 12.
    EXPECT_EQ(deliveries(*main),
              (std::vector<std::string>{"11:deal-saved:{\"n\":1}", "12:deal-saved:{\"n\":1}",
                                        "11:deal-saved:2", "12:deal-saved:2"}));
    EXPECT_EQ(deliveries(*other), (std::vector<std::string>{"21:deal-saved:{\"n\":1}"}));
    EXPECT_EQ(native, (std::vector<std::string>{"{\"n\":1}"}));

    // Another window's page can't take this page's listener away.
    EXPECT_FALSE(call(t, "host:event.unlisten", {{"eventId", std::stoul(first.text)}}, "other").ok);
    // The same id that was refused to "other" works from its own page, so the refusal above was
    // about ownership and did not remove the listener.
    EXPECT_TRUE(call(t, "host:event.unlisten", {{"eventId", std::stoul(first.text)}}).ok);
    call(t, "host:event.emit", {{"event", "deal-saved"}});
    // An emit without a payload delivers null. Only handler 12 is left on this page, so the four
    // deliveries so far become five.
    EXPECT_EQ(deliveries(*main).back(), "12:deal-saved:null");
    EXPECT_EQ(deliveries(*main).size(), 5u);

    // A reload takes the page's listeners with it; native ones and other windows' stay.
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
    // The id was valid until the reload, so its refusal shows that the listener was removed and
    // not merely silenced.
    EXPECT_FALSE(call(t, "host:event.unlisten", {{"eventId", std::stoul(second.text)}}).ok);
    call(t, "host:event.emit", {{"event", "deal-saved"}, {"payload", 3}});
    // Still five, so the emit after the reload reached nothing on this page, while the other
    // window and the native listener both got the 3.
    EXPECT_EQ(deliveries(*main).size(), 5u);
    EXPECT_EQ(deliveries(*other).back(), "21:deal-saved:3");
    EXPECT_EQ(native.back(), "3");
}

TEST(Events, WindowAndApplicationEventsReachThePagesThatAskedForThem) {
    auto t = TestApp::make();
    auto main = t.add_window("main");
    call(t, "host:event.listen", {{"event", "host:window-resized"}, {"handler", 5}});
    // These commands take short names, focusChanged and exitRequested, and the pages then hear the
    // events under the host's longer names.
    auto focus = call(t, "host:app.register_listener", {{"event", "focusChanged"}, {"handler", 6}});
    auto exit = call(t, "host:app.register_listener", {{"event", "exitRequested"}, {"handler", 7}});
    ASSERT_TRUE(focus.ok && exit.ok) << focus.text << exit.text;

    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Resized, {}, {800, 600}});
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Focused, {}, {}});
    // With "main" as the only window, its close request is heard as an exit request with code 0.
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
    // Each handler hears only its own event. The JSON library writes object keys in alphabetical
    // order, which is why height comes before width in the expected text.
    EXPECT_EQ(deliveries(*main),
              (std::vector<std::string>{
                  R"(5:host:window-resized:{"label":"main","size":{"height":600,"width":800}})",
                  R"(6:host:app-focus-changed:{"focused":true,"label":"main"})",
                  R"(7:host:app-exit-requested:{"code":0})"}));

    EXPECT_TRUE(call(t, "host:app.remove_listener", {{"eventId", std::stoul(focus.text)}}).ok);
    // Losing focus would be a focus change too, so the count staying at three shows that the
    // listener is gone.
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Unfocused, {}, {}});
    EXPECT_EQ(deliveries(*main).size(), 3u);
}

// Each row is a single bad call and the exact text the page gets back, so rewording a message in
// the host means changing it here.
TEST(Events, BadCallsAreRejectedWithAReason) {
    auto t = TestApp::make();
    t.add_window("main");
    struct Case {
        const char* command;
        nlohmann::json args;
        std::string rejection;
    };
    // The upper end is the largest unsigned 32-bit number. The rows try values a careless
    // conversion would let through: 1.5 cut to 1, 1 << 40 cut to its low 32 bits, and the largest
    // unsigned 64-bit number, which turns into -1 when read as signed.
    const std::string id_range = "must be a whole number from 1 to 4294967295";
    // A null value counts as missing, and so does an argument that is no object at all: the bare
    // {} in the second-last row is JSON null, and both last rows get "rid is required".
    const Case cases[] = {
        {"host:event.listen", {{"handler", 1}}, "event is required"},
        {"host:event.listen", {{"event", 5}, {"handler", 1}}, "event must be a string"},
        {"host:event.listen",
         {{"event", "a b"}, {"handler", 1}},
         "invalid event name `a b`: use letters, digits, '-', '/', ':' and '_' only"},
        {"host:event.listen",
         {{"event", ""}, {"handler", 1}},
         "invalid event name ``: use letters, digits, '-', '/', ':' and '_' only"},
        {"host:event.listen", {{"event", "x"}}, "handler is required"},
        {"host:event.listen", {{"event", "x"}, {"handler", -1}}, "handler " + id_range},
        {"host:event.listen", {{"event", "x"}, {"handler", 0}}, "handler " + id_range},
        {"host:event.listen", {{"event", "x"}, {"handler", 1.5}}, "handler " + id_range},
        {"host:event.listen", {{"event", "x"}, {"handler", 1LL << 40}}, "handler " + id_range},
        {"host:event.listen",
         {{"event", "x"}, {"handler", 18446744073709551615ULL}},
         "handler " + id_range},
        {"host:event.emit",
         {{"event", "host:window-resized"}},
         "event `host:window-resized` is the host's own and can't be emitted by a page"},
        {"host:event.emit_to", {{"event", "x"}}, "label is required"},
        {"host:event.emit_to", {{"event", "x"}, {"label", "nowhere"}}, "window nowhere not found"},
        {"host:event.emit_to",
         {{"event", "x"}, {"label", {{"label", "main"}}}},
         "label must be a string"},
        {"host:event.unlisten", {{"eventId", 99}}, "listener 99 not found"},
        {"host:event.unlisten", {{"eventId", "1"}}, "eventId " + id_range},
        {"host:app.register_listener",
         {{"event", "resized"}, {"handler", 1}},
         "event must be exitRequested or focusChanged, not `resized`"},
        {"host:resources.close", {{"rid", 7}}, "resource 7 not found"},
        {"host:resources.close", {}, "rid is required"},
        {"host:resources.close", {{"rid", nullptr}}, "rid is required"},
    };
    // All rows share one application, which works because a rejected call leaves nothing behind
    // for the next row.
    for (const auto& c : cases) {
        auto outcome = call(t, c.command, c.args);
        EXPECT_FALSE(outcome.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(outcome.text, c.rejection) << c.command << " " << c.args.dump();
    }
}

// However many listeners a page has, an event's payload goes to it in one script.
TEST(Events, APagesListenersHearOneScriptAndThePageHoldsAtMostItsLimit) {
    // Only the listener limit is set; the other limits keep their defaults.
    auto t = TestApp::make(quarnel::host::PageLimits{.listeners = 3});
    auto main = t.add_window("main");
    auto other = t.add_window("other");
    for (int handler = 1; handler <= 3; ++handler)
        ASSERT_TRUE(call(t, "host:event.listen", {{"event", "big"}, {"handler", handler}}).ok);
    // The fourth listener is one past the limit. It is refused with a reason, and the three before
    // it stay registered.
    auto refused = call(t, "host:event.listen", {{"event", "big"}, {"handler", 4}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "the page holds too many listeners (at most 3)");
    // The limit is each page's own, and room comes back with an unlisten.
    EXPECT_TRUE(call(t, "host:event.listen", {{"event", "big"}, {"handler", 9}}, "other").ok);
    // Counts on ids starting at 1 in a fresh application, so this is the listener with handler 1.
    // Handler 5 then takes its place.
    EXPECT_TRUE(call(t, "host:event.unlisten", {{"eventId", 1}}).ok);
    EXPECT_TRUE(call(t, "host:event.listen", {{"event", "big"}, {"handler", 5}}).ok);

    // Long enough that sending a copy per listener would be costly, and made of one letter so that
    // it can be searched for in the script.
    const std::string marker(10000, 'z');
    EXPECT_TRUE(call(t, "host:event.emit", {{"event", "big"}, {"payload", marker}}).ok);
    // Has to hold before the script is indexed. It also shows that the listen and unlisten calls
    // sent this window no script of their own.
    ASSERT_EQ(main->scripts().size(), 1u);
    // The first and last match are at the same place, so the payload occurs once although three
    // listeners get it.
    EXPECT_EQ(main->scripts()[0].find(marker), main->scripts()[0].rfind(marker));
    // One for each of the handlers 2, 3 and 5, all read from that single script.
    EXPECT_EQ(deliveries(*main).size(), 3u);
    EXPECT_EQ(deliveries(*other).size(), 1u);
}

// Counts live objects through a reference to the test's own number, so a test sees at once when
// the last holder lets go.
struct Tracked final : Resource {
    explicit Tracked(int& alive) : alive(alive) { ++alive; }
    ~Tracked() override { --alive; }
    int& alive;
};

// An object that reports whichever kind the test gives it. The table's add is passed only the
// object, so this answer is what decides which limit applies.
struct Weighed final : Resource {
    explicit Weighed(quarnel::host::ResourceKind kind) : kind(kind) {}
    std::optional<quarnel::host::ResourceKind> counted_as() const override { return kind; }
    quarnel::host::ResourceKind kind;
};

// Each kind of object has its own limit; one refused leaves the page's counts as they were.
TEST(Resources, APageHoldsAtMostItsLimitOfEachKind) {
    using quarnel::host::ResourceKind;
    // Small numbers, so that each limit is reached with a few objects. The kinds have different
    // limits, so a mix-up between them would show.
    const quarnel::host::PageLimits limits{.images = 2,
                                           .image_bytes = 100,
                                           .menu_objects = 3,
                                           .tray_icons = 1,
                                           .other_objects = 2,
                                           .listeners = 1};
    struct Case {
        // The kind and size in bytes of each claim already made when the new one is tried.
        std::vector<std::pair<ResourceKind, std::uint64_t>> held;
        std::pair<ResourceKind, std::uint64_t> adding;
        std::string refusal;  // empty: taken
    };
    // The byte limit is inclusive: 60 + 40 = 100 is taken and 60 + 41 = 101 is refused. That
    // message says 0 MiB because 100 bytes is less than one whole MiB. A tray icon still fits
    // beside a full set of menu objects, since each kind is counted separately.
    const Case cases[] = {
        {{{ResourceKind::Image, 10}}, {ResourceKind::Image, 10}, ""},
        {{{ResourceKind::Image, 10}, {ResourceKind::Image, 10}},
         {ResourceKind::Image, 10},
         "the page holds too many images (at most 2)"},
        {{{ResourceKind::Image, 60}}, {ResourceKind::Image, 40}, ""},
        {{{ResourceKind::Image, 60}},
         {ResourceKind::Image, 41},
         "the page's images take too much memory (at most 0 MiB of RGBA)"},
        {{{ResourceKind::Menu, 0}, {ResourceKind::Menu, 0}, {ResourceKind::Menu, 0}},
         {ResourceKind::Menu, 0},
         "the page holds too many menu objects (at most 3)"},
        {{{ResourceKind::Menu, 0}, {ResourceKind::Menu, 0}, {ResourceKind::Menu, 0}},
         {ResourceKind::TrayIcon, 0},
         ""},
        {{{ResourceKind::TrayIcon, 0}},
         {ResourceKind::TrayIcon, 0},
         "the page holds too many tray icons (at most 1)"},
        {{{ResourceKind::Other, 0}, {ResourceKind::Other, 0}},
         {ResourceKind::Other, 0},
         "the page holds too many native objects (at most 2)"},
    };
    for (const auto& c : cases) {
        quarnel::host::ResourceTable table(limits);
        // A charge holds its claim for as long as it lives, so they are kept here. Letting one go
        // would make room and spoil the row.
        std::vector<quarnel::host::Charge> held;
        // value() throws on a refused claim, so a row whose starting objects don't fit fails
        // instead of testing the wrong state.
        for (const auto& [kind, bytes] : c.held) held.push_back(table.charge(kind, bytes).value());
        {
            // The inner block ends this claim's life before the next step. Otherwise the object
            // added below would be counted on top of it, and a row at its limit would be refused
            // wrongly.
            auto charged = table.charge(c.adding.first, c.adding.second);
            EXPECT_EQ(charged ? std::string() : charged.error(), c.refusal) << c.refusal;
        }
        // Through the table the same, once the claim above was given back.
        if (c.adding.second == 0) {
            // An object added this way brings no byte size along, so only the rows without bytes
            // can be repeated through add.
            auto added = table.add(std::make_shared<Weighed>(c.adding.first));
            EXPECT_EQ(added ? std::string() : added.error(), c.refusal.empty() ? "" : c.refusal);
        }
    }
}

// What the page closed but something else still holds (a menu its items, a menu item its
// image's pixels) counts until the last holder lets go; what outlives its page never gives room
// to the next one.
TEST(Resources, AnObjectCountsUntilItsLastHolderGoesAndOnlyForItsOwnPage) {
    using quarnel::host::ResourceKind;
    quarnel::host::ResourceTable table(quarnel::host::PageLimits{.menu_objects = 2});
    // The test's own handle stands in for another holder, such as a menu that still uses its item.
    auto kept = std::make_shared<Weighed>(ResourceKind::Menu);
    auto rid = table.add(kept);
    ASSERT_TRUE(rid);
    ASSERT_TRUE(table.add(std::make_shared<Weighed>(ResourceKind::Menu)));
    // Closing removes the table's hold but `kept` still has the object, so it goes on counting and
    // the next add is refused at 2 of 2.
    EXPECT_TRUE(table.close(*rid));
    EXPECT_FALSE(table.add(std::make_shared<Weighed>(ResourceKind::Menu)));
    // Now the last holder lets go and the count falls to 1, so the same add succeeds.
    kept.reset();
    EXPECT_TRUE(table.add(std::make_shared<Weighed>(ResourceKind::Menu)));

    // Two of the old page's objects live on past it.
    auto old_one = table.all<Weighed>().front().second;
    auto old_two = table.all<Weighed>().back().second;
    // Clearing starts the next page at zero, even though two objects of the old page are still
    // alive. Both adds below therefore fit.
    table.clear();
    ASSERT_TRUE(table.add(std::make_shared<Weighed>(ResourceKind::Menu)));
    ASSERT_TRUE(table.add(std::make_shared<Weighed>(ResourceKind::Menu)));
    // If the old objects were taken off the new page's count as they go, it would drop from 2 to 0
    // and the last add would be let in.
    old_one.reset();
    old_two.reset();
    EXPECT_FALSE(table.add(std::make_shared<Weighed>(ResourceKind::Menu)));
}

TEST(Resources, RoomComesBackAsObjectsGoAndWorkForAPageThatWentIsRefused) {
    using quarnel::host::ResourceKind;
    quarnel::host::ResourceTable table(quarnel::host::PageLimits{.menu_objects = 2});
    // Makes a new object at each call, held by nobody but the table, so closing it gives the room
    // back at once.
    auto menu = [] { return std::make_shared<Weighed>(ResourceKind::Menu); };
    // All or none.
    EXPECT_FALSE(table.add_all({menu(), menu(), menu()}));
    // Two fit exactly after three were refused, which shows that the failed attempt left none of
    // its objects counted.
    auto both = table.add_all({menu(), menu()});
    ASSERT_TRUE(both);
    EXPECT_FALSE(table.add(menu()));
    EXPECT_TRUE(table.close(both->front()));
    EXPECT_TRUE(table.add(menu()));

    // Names the page the table serves now, so that work finished later can be tied to the page
    // that asked for it.
    auto page = table.page();
    // Makes room first, so the add for the current page can't fail on the limit.
    EXPECT_TRUE(table.close(both->back()));
    EXPECT_TRUE(table.add_for(page, menu()));
    table.clear();
    // The table is empty after the clear, so this refusal is about the page and not about room.
    // Without it, late work for the old page would land in the new one.
    auto stale = table.add_for(page, menu());
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), "the page is gone");
    // A freshly taken page is accepted, so clearing retires only the old one and the table stays
    // usable.
    EXPECT_TRUE(table.add_for(table.page(), menu()));
}

TEST(Resources, GoWhenClosedWhenThePageIsReplacedAndWhenTheWindowCloses) {
    auto t = TestApp::make();
    auto main = t.add_window("main");
    int alive = 0;
    auto table = t.app.resources("main");
    auto closed = *table->add(std::make_shared<Tracked>(alive));
    auto kept = *table->add(std::make_shared<Tracked>(alive));
    // Held under another label, to show that what happens to "main" leaves it alone. It is the one
    // object still alive at the end.
    ASSERT_TRUE(t.app.resources("other")->add(std::make_shared<Tracked>(alive)));
    EXPECT_EQ(alive, 3);
    EXPECT_NE(closed, kept);
    EXPECT_NE(table->get<Tracked>(kept), nullptr);

    // The table was the object's only holder, so the close destroys it before the call returns and
    // the count falls from 3 to 2.
    EXPECT_TRUE(call(t, "host:resources.close", {{"rid", closed}}).ok);
    EXPECT_EQ(alive, 2);
    // An id is never reused: a page holding a stale id can't reach a newer object.
    EXPECT_FALSE(call(t, "host:resources.close", {{"rid", closed}}).ok);
    // Brings the count back to 3, two of them for "main", which is what the reload below has to
    // clear.
    EXPECT_NE(*table->add(std::make_shared<Tracked>(alive)), closed);

    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
    // Both objects of "main" went with the page, leaving the one under "other".
    EXPECT_EQ(alive, 1);
    // The table can still be asked after the reload; an id from the old page gives a null pointer.
    EXPECT_EQ(table->get<Tracked>(kept), nullptr);

    // Gives the new page an object, making two alive, so that the window's end has something to
    // release.
    ASSERT_TRUE(t.app.resources("main")->add(std::make_shared<Tracked>(alive)));
    t.core->on_window_event(*main, WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
    EXPECT_EQ(alive, 1);  // only the other window's
}

}  // namespace
