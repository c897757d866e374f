// Menus as Win32 HMENUs: what the bar shows, choosing items by command and by accelerator, and
// the frame's size rule with a bar. Runs under Wine with an X display.
#include "host/win32/menu_view.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/win32/frame.hpp"

namespace {

using namespace quarnel::host;
using quarnel::host::win32::Frame;
using quarnel::host::win32::FrameHooks;
using quarnel::host::win32::FrameSettings;
using quarnel::host::win32::MenuView;

constexpr const wchar_t* kClass = L"QuarnelMenuTest";
// Command ids for a view's items start here. One test takes kFirst + 100 as an id that no item
// has, so the tree built in SetUp() has to stay well below a hundred nodes.
constexpr UINT kFirst = 0x1000;

// Empties the thread's queue and returns as soon as nothing is waiting. The null window handle
// takes messages for every window of this thread.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Positions count separators too. The buffer starts zeroed, so a failed lookup gives an empty
// string, and text past 127 characters is cut.
std::wstring item_text(HMENU menu, UINT position) {
    wchar_t buffer[128] = {};
    GetMenuStringW(menu, position, buffer, 128, MF_BYPOSITION);
    return buffer;
}

// For a position that does not exist the system returns all bits set, so every flag would seem to
// be on. The item count is therefore asserted before the first states are read.
UINT item_state(HMENU menu, UINT position) { return GetMenuState(menu, position, MF_BYPOSITION); }

class MenuViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Frame::register_class(kClass, nullptr, nullptr)); }

    // The callback keeps the fixture's address and appends the item's id to chosen_, which is
    // where the tests see what fired and in which order.
    std::shared_ptr<NativeMenu> node(MenuKind kind, std::string id, std::string text = {},
                                     std::string accelerator = {}) {
        MenuOptions options;
        options.id = id;
        options.text = std::move(text);
        if (!accelerator.empty()) {
            // value() throws on text that does not parse, so a bad accelerator fails the test in
            // SetUp(). The text is stored as written, yet the bar is expected to show
            // "CmdOrCtrl+Shift+S" as "Ctrl+Shift+S".
            options.accelerator = parse_accelerator(accelerator).value();
            options.accelerator_text = accelerator;
        }
        return std::make_shared<NativeMenu>(
            kind, std::move(options),
            [this](const NativeMenu& item) { chosen_.push_back(item.id()); });
    }

    // Menu > File > [Save (Ctrl+Shift+S), Wrap (check), separator, Off (disabled, Ctrl+J)]
    void SetUp() override {
        root_ = node(MenuKind::Menu, "root");
        file_ = node(MenuKind::Submenu, "file", "&File");
        save_ = node(MenuKind::Item, "save", "&Save", "CmdOrCtrl+Shift+S");
        wrap_ = node(MenuKind::Check, "wrap", "Wrap");
        off_ = node(MenuKind::Item, "off", "Off", "Ctrl+J");
        off_->set_enabled(false);
        ASSERT_TRUE(file_->insert(0, {save_, wrap_, node(MenuKind::Separator, "sep"), off_}));
        ASSERT_TRUE(root_->insert(0, {file_}));
    }

    std::shared_ptr<NativeMenu> root_, file_, save_, wrap_, off_;
    std::vector<std::string> chosen_;
};

TEST_F(MenuViewTest, TheBarShowsTheTreeAndFollowsItsChanges) {
    HMENU shown = nullptr;
    MenuView view(root_, MenuView::Shape::Bar, kFirst, nullptr,
                  [&](HMENU rebuilt) { shown = rebuilt; });
    HMENU bar = view.handle();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(item_text(bar, 0), L"&File");
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(file), 4);
    // Win32 menus set what follows the tab in a column of its own, which is how the accelerator is
    // shown.
    EXPECT_EQ(item_text(file, 0), L"&Save\tCtrl+Shift+S");
    EXPECT_EQ(item_state(file, 1) & MF_CHECKED, 0u);
    EXPECT_NE(item_state(file, 2) & MF_SEPARATOR, 0u);
    EXPECT_NE(item_state(file, 3) & MF_GRAYED, 0u);

    wrap_->set_checked(true);
    save_->set_text("Save &As");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, view.handle());
    // Fetched again because a rebuild can replace the handles; the bar and file handles from
    // before the changes must not be used here.
    file = GetSubMenu(view.handle(), 0);
    EXPECT_NE(item_state(file, 1) & MF_CHECKED, 0u);
    EXPECT_EQ(item_text(file, 0), L"Save &As\tCtrl+Shift+S");
    ASSERT_TRUE(file_->remove(*off_));
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(view.handle(), 0)), 3);
}

TEST_F(MenuViewTest, CommandsAndAcceleratorsChooseEnabledItemsOnly) {
    MenuView view(root_, MenuView::Shape::Bar, kFirst, nullptr, nullptr);
    HMENU file = GetSubMenu(view.handle(), 0);
    // The separator at position 2 counts, so Off is at 3.
    UINT save = GetMenuItemID(file, 0), wrap = GetMenuItemID(file, 1), off = GetMenuItemID(file, 3);
    EXPECT_TRUE(view.command(save));
    EXPECT_TRUE(view.command(wrap));  // a check item turns over when chosen
    EXPECT_TRUE(wrap_->checked());
    EXPECT_TRUE(view.command(off));  // taken, but a disabled item does nothing
    // The result says whether the id belongs to this menu, not whether anything was chosen: Off
    // gave true above, an id outside the menu gives false.
    EXPECT_FALSE(view.command(kFirst + 100));

    EXPECT_TRUE(view.key('S', true, true, false));
    EXPECT_FALSE(view.key('S', true, false, false));  // Shift missing
    EXPECT_FALSE(view.key('S', true, true, true));    // Alt too many
    EXPECT_FALSE(view.key('J', true, false, false));  // disabled
    EXPECT_EQ(chosen_, (std::vector<std::string>{"save", "wrap", "save"}));
}

TEST_F(MenuViewTest, ABarLeavesTheFramesInnerSizeAsItWas) {
    std::vector<std::string> commands;
    FrameHooks hooks;
    std::unique_ptr<MenuView> view;
    // The frame exists before the view does, so the hook must cope with an empty pointer. It
    // captures the variable, not its value, and so finds the view made later.
    hooks.menu_command = [&](UINT id) { return view && view->command(id); };
    auto made = Frame::create(FrameSettings{.window_class = kClass,
                                            .title = "menus",
                                            .inner_width = 500,
                                            .inner_height = 400,
                                            .min_inner_size = std::nullopt,
                                            .resizable = true},
                              std::move(hooks));
    ASSERT_TRUE(made) << made.error();
    auto frame = std::move(*made);
    frame->show_and_focus();
    pump();
    Size before = frame->inner_size();
    RECT client_before{};
    GetClientRect(frame->hwnd(), &client_before);

    view = std::make_unique<MenuView>(root_, MenuView::Shape::Bar, kFirst, nullptr, nullptr);
    ASSERT_TRUE(SetMenu(frame->hwnd(), view->handle()));
    pump();
    RECT client_after{};
    GetClientRect(frame->hwnd(), &client_after);
    EXPECT_LT(client_after.bottom, client_before.bottom);  // the bar takes rows of the client
    EXPECT_EQ(frame->inner_size(), before);

    HMENU file = GetSubMenu(view->handle(), 0);
    // A zero high word and a zero lParam are how Windows marks a command that comes from a menu.
    // SendMessageW returns after the frame has handled it, so chosen_ can be read at once.
    SendMessageW(frame->hwnd(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(file, 0), 0), 0);
    EXPECT_EQ(chosen_, std::vector<std::string>{"save"});

    // The bar comes off before the view goes, so that the frame is not left with the menu handle
    // of a destroyed view.
    SetMenu(frame->hwnd(), nullptr);
    view.reset();
    pump();
    EXPECT_EQ(frame->inner_size(), before);
}

}  // namespace
