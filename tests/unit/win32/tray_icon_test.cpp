// The Win32 tray icon under Wine (which needs an X display for its windows): the notification
// area's callbacks, as Explorer sends them in version 4, become clicks, and the icon's window
// goes with the icon.
#include "host/tray_icon.hpp"

#include <gtest/gtest.h>
#include <windows.h>
// NIN_SELECT, NIN_KEYSELECT
#include <shellapi.h>

#include <vector>

namespace {

using namespace quarnel::host;

constexpr UINT kCallbackMessage = WM_APP + 0x71;  // as the tray window expects

SharedImage red_square() {
    Image image{.width = 16, .height = 16, .rgba = {}};
    for (int i = 0; i < 16 * 16; ++i) image.rgba.insert(image.rgba.end(), {220, 30, 30, 255});
    return std::make_shared<const Image>(std::move(image));
}

TEST(TrayIconTest, CallbacksBecomeClicksAndTheWindowGoesWithTheIcon) {
    std::vector<TrayClick> clicks;
    auto icon = create_tray_icon(red_square(), [&](const TrayClick& c) { clicks.push_back(c); });
    ASSERT_TRUE(icon) << icon.error();
    HWND window = FindWindowW(L"QuarnelTrayIcon", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE((*icon)->is_visible());

    struct Case {
        UINT event;
        TrayClick::Button button;
        bool double_click;
    };
    // By mouse, or by keyboard (Enter or Space on the icon; Shift+F10 or the menu key), whose
    // anchor is the icon's corner rather than the pointer.
    const Case cases[] = {
        {NIN_SELECT, TrayClick::Button::Left, false},
        {NIN_KEYSELECT, TrayClick::Button::Left, false},
        {WM_LBUTTONDBLCLK, TrayClick::Button::Left, true},
        {WM_CONTEXTMENU, TrayClick::Button::Right, false},
        {WM_MBUTTONUP, TrayClick::Button::Middle, false},
    };
    for (const auto& c : cases)
        SendMessageW(window, kCallbackMessage, MAKEWPARAM(300, 20), MAKELPARAM(c.event, 1));
    // Not clicks: pointer moves, presses, and the releases that the shell follows with a select
    // or context-menu notification (one click each, not two).
    for (UINT event : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP})
        SendMessageW(window, kCallbackMessage, MAKEWPARAM(300, 20), MAKELPARAM(event, 1));
    ASSERT_EQ(clicks.size(), std::size(cases));
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        EXPECT_EQ(clicks[i].button, cases[i].button) << i;
        EXPECT_EQ(clicks[i].double_click, cases[i].double_click) << i;
        EXPECT_EQ(clicks[i].position, (Position{300, 20})) << i;
    }

    (*icon)->set_tooltip(
        "3 unread, and a tooltip longer than the notification area's 127 "
        "characters, which is cut rather than refused by the tray icon");
    (*icon)->set_visible(false);
    EXPECT_FALSE((*icon)->is_visible());
    (*icon)->set_visible(true);
    icon->reset();
    EXPECT_EQ(FindWindowW(L"QuarnelTrayIcon", nullptr), nullptr);
}

}  // namespace
