// Menus a page builds, where a hostile page would push them: deep chains built one call at a
// time, items shared between menus, numbers past what a coordinate can be, more objects than a
// page may hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

struct Outcome {
    bool ok = false;
    std::string text;
    Json value() const { return ok ? Json::parse(text) : Json(); }
};

Outcome call(TestApp& t, const std::string& command, Json args) {
    std::optional<Outcome> outcome;
    t.core->dispatch_host_command(
        Invoke{"host:menu." + command, std::move(args), "main", "https://example.test/",
               Responder([&outcome](bool ok, std::string text) {
                   outcome = {ok, text};
               })},
        "not found");
    return outcome.value_or(Outcome{false, "never settled"});
}

std::shared_ptr<NativeMenu> node(MenuKind kind, std::string id) {
    MenuOptions options;
    options.id = std::move(id);
    return std::make_shared<NativeMenu>(kind, std::move(options), nullptr);
}

const std::string kTooDeep = "menus nest too deep (at most 16 levels)";

TEST(MenuTree, ALimitOnDepthHoldsHoweverTheTreeIsPutTogether) {
    // Downwards: each new submenu into the deepest one.
    auto root = node(MenuKind::Menu, "root");
    auto deepest = root;
    for (std::size_t level = 1; level <= kMaxMenuDepth; ++level) {
        auto next = node(MenuKind::Submenu, "s" + std::to_string(level));
        ASSERT_TRUE(deepest->insert(0, {next})) << level;
        deepest = next;
    }
    auto refused = deepest->insert(0, {node(MenuKind::Item, "one-too-many")});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kTooDeep);
    EXPECT_EQ(root->height(), kMaxMenuDepth);

    // Upwards: a deep chain put under a root, and a root under a deep chain.
    auto chain = node(MenuKind::Submenu, "chain");
    auto tip = chain;
    for (std::size_t level = 1; level < kMaxMenuDepth; ++level) {
        auto next = node(MenuKind::Submenu, "c" + std::to_string(level));
        ASSERT_TRUE(tip->insert(0, {next}));
        tip = next;
    }
    auto fits = node(MenuKind::Menu, "fits");
    EXPECT_TRUE(fits->insert(0, {chain}));
    auto holder = node(MenuKind::Submenu, "holder");
    ASSERT_TRUE(root->items().front()->insert(1, {holder}));
    ASSERT_TRUE(fits->remove(*chain));
    auto under = holder->insert(0, {chain});
    ASSERT_FALSE(under);
    EXPECT_EQ(under.error(), kTooDeep);

    // Taking the deep branch away makes room again.
    ASSERT_TRUE(root->remove_at(0));
    EXPECT_EQ(root->height(), 0u);
    EXPECT_TRUE(root->insert(0, {chain}));
    EXPECT_EQ(root->height(), kMaxMenuDepth);
    // Found without recursion, however deep.
    EXPECT_EQ(root->find("c15"), tip);
}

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
    const Case cases[] = {{second, {item}}, {first, {item}}, {second, {loose, loose}}};
    for (const auto& c : cases) {
        auto refused = c.into->insert(0, c.items);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.items.back() == item
                                       ? taken
                                       : "menu item loose is in a menu already; remove it from "
                                         "there first");
    }
    EXPECT_TRUE(second->items().empty());
    ASSERT_TRUE(first->remove(*item));
    EXPECT_TRUE(second->insert(0, {item}));
    EXPECT_EQ(item->parent(), second.get());
}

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
    for (std::size_t level = 0; level <= kMaxMenuDepth; ++level)
        description = {{"kind", "submenu"}, {"text", "s"}, {"items", {description}}};
    auto inline_chain = call(t, "new", {{"kind", "menu"}, {"items", {description}}});
    EXPECT_FALSE(inline_chain.ok);
    EXPECT_EQ(inline_chain.text, kTooDeep);
}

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
    items.erase(items.begin());
    ASSERT_TRUE(call(t, "append", {{"rid", menu.value()["rid"]}, {"items", items}}).ok);
    auto one_more = call(t, "new", {{"kind", "item"}, {"text", "y"}});
    EXPECT_EQ(one_more.text, limit);
    EXPECT_EQ(call(t, "create_default", Json::object()).text, limit);
    ASSERT_TRUE(call(t, "remove_at", {{"rid", menu.value()["rid"]}, {"position", 0}}).ok);
    // Out of the menu, the item is still the page's: only closing it makes room.
    EXPECT_EQ(call(t, "new", {{"kind", "item"}, {"text", "y"}}).text, limit);
}

}  // namespace
