/*
 * Builds a child bar with a message and two buttons, and turns a click into one of the caller's
 * two callbacks. The constructor makes the windows at zero size and hidden, so the owner has to
 * call both show() for the texts and fit() for the width before anything can be seen. Clicks
 * arrive as WM_COMMAND in window_proc, which finds the object through the window's user data,
 * hides the bar and then runs the action. Sizes are kept for 96 DPI and scaled when used.
 */
#include "host/win32/hang_bar.hpp"

#include <algorithm>
#include <utility>

namespace quarnel::host::win32 {

namespace {

constexpr wchar_t kBarClass[] = L"QuarnelHangBar";
constexpr int kReloadId = 1;
constexpr int kWaitId = 2;
constexpr int kHeight = 40;  // at 96 DPI
constexpr int kPadding = 8;
constexpr int kButtonWidth = 88;

// Scales from 96 DPI to the window's own: 40 pixels at 144 DPI become 40 * 144 / 96 = 60.
int scaled(HWND hwnd, int pixels) {
    return MulDiv(pixels, static_cast<int>(GetDpiForWindow(hwnd)), 96);
}

bool register_bar_class() {
    // The static runs the registration once however many bars are made. A class that already
    // exists counts as success, since it can be used just the same.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &DefWindowProcW;  // replaced per window below
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        wc.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
        wc.lpszClassName = kBarClass;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

// When the parent is null or the bar can't be made, bar_ stays null: show(), hide() and fit() then
// do nothing, and height() is 0.
HangBar::HangBar(HWND parent, Actions actions) : actions_(std::move(actions)) {
    if (!parent || !register_bar_class()) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    bar_ = CreateWindowExW(0, kBarClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, parent,
                           nullptr, instance, nullptr);
    if (!bar_) return;
    // The pointer goes in before the procedure is swapped, so window_proc finds its object from
    // the first message on. It also ties the object to its address.
    SetWindowLongPtrW(bar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HangBar::window_proc));
    text_ = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0,
                            0, 0, 0, bar_, nullptr, instance, nullptr);
    reload_ =
        CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0,
                        0, 0, 0, bar_, reinterpret_cast<HMENU>(kReloadId), instance, nullptr);
    wait_ = CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                            0, 0, 0, 0, bar_, reinterpret_cast<HMENU>(kWaitId), instance, nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // Without the metrics the controls simply keep their default font.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    for (HWND child : {text_, reload_, wait_}) {
        if (child && font_) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
}

HangBar::~HangBar() {
    // Destroying the parent destroys the bar too, so the handle may already be dead here. Clearing
    // the user data first keeps messages sent during destruction away from this object.
    if (bar_ && IsWindow(bar_)) {
        SetWindowLongPtrW(bar_, GWLP_USERDATA, 0);
        DestroyWindow(bar_);
    }
    // Deleted last, once the controls drawing with it are gone.
    if (font_) DeleteObject(font_);
}

void HangBar::show(const std::wstring& message, const std::wstring& reload,
                   const std::wstring& wait) {
    if (!bar_) return;
    SetWindowTextW(text_, message.c_str());
    SetWindowTextW(reload_, reload.c_str());
    SetWindowTextW(wait_, wait.c_str());
    SetWindowTextW(bar_, message.c_str());
    ShowWindow(bar_, SW_SHOWNA);
    // Raises the bar above its siblings without taking the focus; the zeros are ignored because of
    // the two NO flags.
    SetWindowPos(bar_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void HangBar::hide() {
    if (bar_) ShowWindow(bar_, SW_HIDE);
}

// IsWindowVisible looks at the ancestors as well, so a shown bar in a hidden parent counts as
// hidden and takes no height.
bool HangBar::visible() const { return bar_ && IsWindowVisible(bar_); }

int HangBar::height() const { return visible() ? scaled(bar_, kHeight) : 0; }

void HangBar::fit(int width) {
    if (!bar_) return;
    SetWindowPos(bar_, HWND_TOP, 0, 0, width, scaled(bar_, kHeight), SWP_NOACTIVATE);
    // Called directly too, because WM_SIZE is not sent when the size stays the same.
    layout();
}

// Places the controls from the right edge inwards. At 96 DPI and 800 wide, Wait starts at 704,
// Reload at 608, and the text gets 8 to 600. In a narrow bar the text shrinks to zero width first.
void HangBar::layout() {
    RECT area{};
    GetClientRect(bar_, &area);
    const int padding = scaled(bar_, kPadding);
    const int button = scaled(bar_, kButtonWidth);
    const int height = area.bottom - 2 * padding;
    int right = area.right - padding;
    MoveWindow(wait_, right - button, padding, button, height, TRUE);
    right -= button + padding;
    MoveWindow(reload_, right - button, padding, button, height, TRUE);
    right -= button + padding;
    MoveWindow(text_, padding, padding, std::max(0, right - padding), height, TRUE);
}

LRESULT CALLBACK HangBar::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<HangBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
        // No exception may unwind into the system's dispatch code.
        try {
            // A copy, since the action may destroy this bar and its actions_ with it; after the
            // call nothing touches self.
            auto action = LOWORD(wparam) == kReloadId ? self->actions_.reload : self->actions_.wait;
            self->hide();
            if (action) action();
        } catch (...) {
        }
        return 0;
    }
    if (self && message == WM_SIZE) self->layout();
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace quarnel::host::win32
