// Menus a page builds, where a hostile page would push them: deep chains built one call at a
// time, items shared between menus, numbers past what a coordinate can be, more objects than a
// page may hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/image_resource.hpp"
#include "host/native_menu.hpp"
#include "test_app.hpp"

namespace {

using quarnel::host::Invoke;
using quarnel::host::kMaxMenuDepth;
using quarnel::host::MenuKind;
using quarnel::host::MenuOptions;
using quarnel::host::NativeMenu;
using quarnel::host::Responder;
using quarnel::testing::TestApp;
using Json = nlohmann::json;

// What a host command answered: JSON text when ok, the rejection's plain text when not. value()
// gives null for a refusal, since parsing a rejection as JSON would throw.
struct Outcome {
    bool ok = false;
    std::string text;
    Json value() const { return ok ? Json::parse(text) : Json(); }
};

// The answer is read as soon as dispatch returns, so this only suits commands that settle within
// the call. One that hasn't answered by then shows up as a refusal reading "never settled".
Outcome call_host(TestApp& t, const std::string& name, Json args) {
    std::optional<Outcome> outcome;
    t.core->dispatch_host_command(Invoke{name, std::move(args), "main", "https://example.test/",
                                         Responder([&outcome](bool ok, std::string text) {
                                             outcome = {ok, text};
                                         })},
                                  "not found");
    return outcome.value_or(Outcome{false, "never settled"});
}

Outcome call(TestApp& t, const std::string& command, Json args) {
    return call_host(t, "host:menu." + command, std::move(args));
}

// A side x side image of the page's; its rid.
Json new_image(TestApp& t, int side, Outcome* refused = nullptr) {
    // The cast comes first so that the whole product is computed in size_t. A side of 256 gives
    // 256 * 256 * 4 = 262144 values, one for each byte of RGBA.
    auto made =
        call_host(t, "host:image.from_pixels",
                  {{"width", side},
                   {"height", side},
                   {"rgba", std::vector<int>(static_cast<std::size_t>(side) * side * 4, 7)}});
    // Filled in on success too, so a caller must look at ok or at the returned rid before taking
    // the text for a rejection.
    if (refused) *refused = made;
    return made.ok ? made.value()["rid"] : Json();
}

// Builds a menu object directly, with no page, command or resource table involved, so the MenuTree
// tests exercise the checks in NativeMenu itself.
std::shared_ptr<NativeMenu> node(MenuKind kind, std::string id) {
    MenuOptions options;
    options.id = std::move(id);
    return std::make_shared<NativeMenu>(kind, std::move(options), nullptr);
}

const std::string kTooDeep = "menus nest too deep (at most 16 levels)";

// Depth counts the steps below the root: an empty root has height 0, and a root with one item has
// height 1. An insert therefore has to weigh both how deep the target sits and how tall the
// inserted branch is.
TEST(MenuTree, ALimitOnDepthHoldsHoweverTheTreeIsPutTogether) {
    // Downwards: each new submenu into the deepest one.
    auto root = node(MenuKind::Menu, "root");
    auto deepest = root;
    // After the last pass s16 is the deepest submenu, 16 steps below root, which is exactly the
    // limit.
    for (std::size_t level = 1; level <= kMaxMenuDepth; ++level) {
        auto next = node(MenuKind::Submenu, "s" + std::to_string(level));
        ASSERT_TRUE(deepest->insert(0, {next})) << level;
        deepest = next;
    }
    // A plain item takes up a level as well, so even a leaf under s16 would be at level 17.
    auto refused = deepest->insert(0, {node(MenuKind::Item, "one-too-many")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kTooDeep);
    EXPECT_EQ(root->height(), kMaxMenuDepth);

    // Upwards: a deep chain put under a root, and a root under a deep chain.
    auto chain = node(MenuKind::Submenu, "chain");
    auto tip = chain;
    // One pass fewer than above: chain has c1 to c15 below it and so a height of 15. Put directly
    // under a root it makes 16, which just fits.
    for (std::size_t level = 1; level < kMaxMenuDepth; ++level) {
        auto next = node(MenuKind::Submenu, "c" + std::to_string(level));
        ASSERT_TRUE(tip->insert(0, {next}));
        tip = next;
    }
    auto fits = node(MenuKind::Menu, "fits");
    EXPECT_TRUE(fits->insert(0, {chain}));
    auto holder = node(MenuKind::Submenu, "holder");
    // The front item is s1 at level 1, so holder lands on level 2. With chain on level 3 its tip
    // would be on level 18, although neither tree is too deep by itself.
    ASSERT_TRUE(root->items().front()->insert(1, {holder}));
    // chain must leave its menu first, or the next insert could be refused for having a parent
    // already instead of for its depth.
    ASSERT_TRUE(fits->remove(*chain));
    auto under = holder->insert(0, {chain});
    ASSERT_FALSE(under);
    EXPECT_EQ(under.error(), kTooDeep);

    // Taking the deep branch away makes room again.
    ASSERT_TRUE(root->remove_at(0));
    // Removing s1 took everything below it along, holder included, and the height is worked out
    // for what is left.
    EXPECT_EQ(root->height(), 0u);
    // This also shows that the refused insert left chain without a parent: otherwise it couldn't
    // be inserted here.
    EXPECT_TRUE(root->insert(0, {chain}));
    EXPECT_EQ(root->height(), kMaxMenuDepth);
    // Found without recursion, however deep.
    EXPECT_EQ(root->find("c15"), tip);
}

// An item has a single parent, so an insert must refuse one that is taken, and the refusal must
// leave both menus as they were.
TEST(MenuTree, AnItemIsInOneMenuAtATime) {
    auto first = node(MenuKind::Menu, "first");
    auto second = node(MenuKind::Menu, "second");
    auto item = node(MenuKind::Item, "shared");
    ASSERT_TRUE(first->insert(0, {item}));
    const std::string taken = "menu item shared is in a menu already; remove it from there first";
    struct Case {
        std::shared_ptr<NativeMenu> into;
        std::vector<std::shared_ptr<NativeMenu>> items;
    };
    const auto loose = node(MenuKind::Item, "loose");
    // Three ways to use an item twice: from another menu, again in the same menu, and twice within
    // one call. In the last case loose has no parent when the call begins, so looking at parents
    // before inserting isn't enough; the list has to be checked against itself.
    const Case cases[] = {{second, {item}}, {first, {item}}, {second, {loose, loose}}};
    for (const auto& c : cases) {
        auto refused = c.into->insert(0, c.items);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.items.back() == item
                                       ? taken
                                       : "menu item loose is in a menu already; remove it from "
                                         "there first");
    }
    // A refused list is refused whole: the first loose of the pair, acceptable by itself, must not
    // stay behind.
    EXPECT_TRUE(second->items().empty());
    ASSERT_TRUE(first->remove(*item));
    EXPECT_TRUE(second->insert(0, {item}));
    EXPECT_EQ(item->parent(), second.get());
}

// All rows run against the same page, menu and item, so a refused call must not change them for
// the rows after it. The item is appended beforehand because one row needs it to be in a menu
// already.
TEST(MenuCommands, RefuseWhatMakesNoSenseInTheOneVocabulary) {
    auto t = TestApp::make();
    t.add_window("main");
    auto menu = call(t, "new", {{"kind", "menu"}}).value()["rid"];
    auto item = call(t, "new", {{"kind", "item"}, {"id", "a"}, {"text", "A"}}).value()["rid"];
    ASSERT_TRUE(call(t, "append", {{"rid", menu}, {"items", {item}}}).ok);
    const std::string far = "must be a number from -1048576 to 1048576";
    struct Case {
        std::string command;
        Json args;
        std::string rejection;
    };
    // A value like 1e300 fits no integer type, so it has to be refused as a number before any
    // conversion. The row with x 1 and y 2 is well formed and gets as far as the window, which is
    // what refuses it. The text with a NUL is given its length, since a bare literal would end at
    // the NUL.
    const Case cases[] = {
        {"popup", {{"rid", menu}, {"at", {{"x", 1e300}, {"y", 0}}}}, "x " + far},
        {"popup", {{"rid", menu}, {"at", {{"x", 0}, {"y", -1e10}}}}, "y " + far},
        {"popup", {{"rid", menu}, {"at", {{"x", 0}}}}, "y is required"},
        {"popup", {{"rid", menu}, {"at", 5}}, "at must be an object"},
        {"popup", {{"rid", menu}, {"label", "nowhere"}}, "window nowhere not found"},
        {"popup", {{"rid", menu}, {"at", {{"x", 1}, {"y", 2}}}}, "this window can't show a menu"},
        {"insert",
         {{"rid", menu}, {"position", 1e300}, {"items", Json::array()}},
         "position must be a whole number from 0 to 4294967295"},
        {"insert",
         {{"rid", menu}, {"position", -1}, {"items", Json::array()}},
         "position must be a whole number from 0 to 4294967295"},
        {"append",
         {{"rid", menu}, {"items", {item}}},
         "menu item a is in a menu already; remove it from there first"},
        {"append", {{"rid", menu}}, "items is required"},
        {"append", {{"rid", menu}, {"items", 7}}, "items must be a list"},
        {"append",
         {{"rid", menu}, {"items", {0}}},
         "items must be a whole number from 1 to 4294967295"},
        {"text", {{"rid", 9999}}, "menu object 9999 not found"},
        {"text", {{"rid", "1"}}, "rid must be a whole number from 1 to 4294967295"},
        {"set_text",
         {{"rid", item}, {"text", std::string("a\0b", 3)}},
         "text contains a NUL character"},
        {"set_text",
         {{"rid", item}, {"text", std::string(70000, 'x')}},
         "text is longer than 65536 bytes"},
        {"new",
         {{"kind", "item"}, {"handler", -3}},
         "handler must be a whole number from 1 to 4294967295"},
        {"new", {{"kind", "icon"}, {"icon", 42}}, "image 42 not found"},
    };
    for (const auto& c : cases) {
        // The arguments are cut to 120 characters because one row carries a text of 70000.
        SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 120));
        auto outcome = call(t, c.command, c.args);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text, c.rejection);
    }
}

TEST(MenuCommands, AChainBuiltOneCallAtATimeStopsAtTheDepthLimit) {
    auto t = TestApp::make();
    t.add_window("main");
    auto deepest = call(t, "new", {{"kind", "menu"}}).value()["rid"];
    std::size_t levels = 0;
    // The bound of 100 only ends the loop if no limit ever applies; the comparison after it then
    // fails. levels counts the appends that succeeded, since the break skips the increment, and
    // deepest moves on only after a success.
    for (; levels < 100; ++levels) {
        auto sub = call(t, "new", {{"kind", "submenu"}, {"text", "s"}}).value()["rid"];
        auto appended = call(t, "append", {{"rid", deepest}, {"items", {sub}}});
        if (!appended.ok) {
            EXPECT_EQ(appended.text, kTooDeep);
            break;
        }
        deepest = sub;
    }
    EXPECT_EQ(levels, kMaxMenuDepth);

    // Described inline in one call, the same.
    Json description = {{"kind", "item"}, {"text", "leaf"}};
    // This runs 17 times, so the leaf ends up inside 17 submenus, and the menu around them makes
    // it 18 levels deep.
    for (std::size_t level = 0; level <= kMaxMenuDepth; ++level)
        description = {{"kind", "submenu"}, {"text", "s"}, {"items", {description}}};
    auto inline_chain = call(t, "new", {{"kind", "menu"}, {"items", {description}}});
    EXPECT_FALSE(inline_chain.ok);
    EXPECT_EQ(inline_chain.text, kTooDeep);
}

// The limit counts the menu as well as its items, wherever they are, and a call that would pass it
// must give back all it had made so far.
TEST(MenuCommands, APageHoldsAtMostItsLimitOfMenuObjectsAndAFailedCallKeepsNone) {
    auto t = TestApp::make(quarnel::host::PageLimits{.menu_objects = 5});
    t.add_window("main");
    const std::string limit = "the page holds too many menu objects (at most 5)";
    Json items = Json::array();
    for (int i = 0; i < 5; ++i) items.push_back({{"kind", "item"}, {"text", "x"}});
    // A menu and five items: six objects, none kept.
    auto all_at_once = call(t, "new", {{"kind", "menu"}, {"items", items}});
    EXPECT_FALSE(all_at_once.ok);
    EXPECT_EQ(all_at_once.text, limit);
    auto menu = call(t, "new", {{"kind", "menu"}});
    ASSERT_TRUE(menu.ok) << menu.text;
    // Four items are left, which with the new menu make exactly five. Had the refused call kept
    // even one object, the append would fail.
    items.erase(items.begin());
    ASSERT_TRUE(call(t, "append", {{"rid", menu.value()["rid"]}, {"items", items}}).ok);
    auto one_more = call(t, "new", {{"kind", "item"}, {"text", "y"}});
    EXPECT_EQ(one_more.text, limit);
    // The page is full at this point, so a command that builds its own menu is held to the same
    // limit.
    EXPECT_EQ(call(t, "create_default", Json::object()).text, limit);
    ASSERT_TRUE(call(t, "remove_at", {{"rid", menu.value()["rid"]}, {"position", 0}}).ok);
    // Out of the menu, the item is still the page's: only closing it makes room.
    EXPECT_EQ(call(t, "new", {{"kind", "item"}, {"text", "y"}}).text, limit);
}

// One image shown by a menu's every item: the items hold the image's own pixels, and the page
// pays for them once, for as long as any item shows them.
TEST(MenuCommands, IconItemsShareTheirImagesPixelsWhichCountUntilTheLastItemGoes) {
    // The budget is 1048576 bytes and a 256 x 256 image takes 262144 of them, so exactly four such
    // images fit.
    auto t = TestApp::make(quarnel::host::PageLimits{.image_bytes = 1 << 20});
    t.add_window("main");
    auto image = new_image(t, 256);  // a quarter of the page's pixel budget
    ASSERT_FALSE(image.is_null());
    Json items = Json::array();
    // If each item were charged for a copy of the pixels, the fifth would already break the
    // budget. That 4095 items are accepted shows the image is counted once.
    for (int i = 0; i < 4095; ++i)
        items.push_back({{"kind", "icon"}, {"text", "i"}, {"icon", image}});
    auto menu = call(t, "new", {{"kind", "menu"}, {"items", items}});
    ASSERT_TRUE(menu.ok) << menu.text;
    auto table = t.app.resources("main");
    // A hold on the pixels themselves, so the loop below can check by pointer that each item shows
    // this very image and not an equal copy. It also keeps them alive, which is why it is reset
    // before the last step.
    auto pixels = table->get<quarnel::host::ImageResource>(image.get<std::uint32_t>())->image;
    auto shown = call(t, "items", {{"rid", menu.value()["rid"]}}).value();
    ASSERT_EQ(shown.size(), 4095u);
    for (const auto& item : shown)
        ASSERT_EQ(table->get<NativeMenu>(item["rid"].get<std::uint32_t>())->icon(), pixels);

    // Closed by the page, the pixels still count: the items show them.
    ASSERT_TRUE(call_host(t, "host:resources.close", {{"rid", image}}).ok);
    // Three more images and the closed one still on show fill the budget: 4 * 262144 = 1048576.
    // The next one is refused.
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(new_image(t, 256).is_null()) << i;
    Outcome refused;
    EXPECT_TRUE(new_image(t, 256, &refused).is_null());
    EXPECT_EQ(refused.text, "the page's images take too much memory (at most 1 MiB of RGBA)");

    // The last item gone, so are they (this test let go of its own hold first).
    pixels.reset();
    // Closing the menu isn't enough: its items have rids of their own and keep the pixels until
    // each is closed too.
    ASSERT_TRUE(call_host(t, "host:resources.close", {{"rid", menu.value()["rid"]}}).ok);
    for (const auto& item : shown)
        ASSERT_TRUE(call_host(t, "host:resources.close", {{"rid", item["rid"]}}).ok);
    // Three images remain, so there is room for one more only if the pixels of the first are no
    // longer counted.
    EXPECT_FALSE(new_image(t, 256).is_null());
}

// Closing the ids of what a menu shows, again and again, never lets a page hold more than its
// limits: a closed item leaves its menu, and pixels still shown still count.
TEST(MenuCommands, ClosingWhatAMenuHoldsTakesItOutOrKeepsItCounted) {
    // Both limits are far below the 50 rounds that follow, so a leak in any round would soon show:
    // leaked images would block the fifth round, leaked items the sixteenth, as the menu itself
    // takes one of the 16 places.
    auto t = TestApp::make(quarnel::host::PageLimits{.images = 4, .menu_objects = 16});
    t.add_window("main");
    auto table = t.app.resources("main");
    auto menu = call(t, "new", {{"kind", "menu"}}).value()["rid"];
    // append answers without the new item's rid being used here, so the rid is read from the
    // menu's list, where the appended item is the last.
    auto append_icon = [&](const Json& image) {
        EXPECT_TRUE(
            call(t, "append",
                 {{"rid", menu}, {"items", {{{"kind", "icon"}, {"text", "i"}, {"icon", image}}}}})
                .ok);
        return call(t, "items", {{"rid", menu}}).value().back()["rid"];
    };
    for (int round = 0; round < 50; ++round) {
        auto image = new_image(t, 2);
        ASSERT_FALSE(image.is_null()) << round;
        auto item = append_icon(image);
        // A weak pointer, so that the test doesn't itself keep the item alive. The shared one
        // returned by get is gone at the end of this statement.
        std::weak_ptr<NativeMenu> alive = table->get<NativeMenu>(item.get<std::uint32_t>());
        ASSERT_TRUE(call_host(t, "host:resources.close", {{"rid", item}}).ok);
        ASSERT_TRUE(call_host(t, "host:resources.close", {{"rid", image}}).ok);
        // The rid was closed while the item was still in its menu, so this holds only if closing
        // also takes it out: a menu that kept it would keep it alive.
        EXPECT_TRUE(alive.expired()) << round;
        EXPECT_TRUE(call(t, "items", {{"rid", menu}}).value().empty()) << round;
    }
    // Images closed while items keep showing them: the fifth is one too many.
    for (int round = 0; round < 4; ++round) {
        auto image = new_image(t, 2);
        ASSERT_FALSE(image.is_null()) << round;
        // The returned rid is dropped on purpose: the item stays open in the menu and goes on
        // showing the image closed on the next line.
        append_icon(image);
        ASSERT_TRUE(call_host(t, "host:resources.close", {{"rid", image}}).ok);
    }
    Outcome refused;
    EXPECT_TRUE(new_image(t, 2, &refused).is_null());
    // It is the number of images that is refused here, not their size: each takes only 2 * 2 * 4 =
    // 16 bytes.
    EXPECT_EQ(refused.text, "the page holds too many images (at most 4)");
}

}  // namespace
