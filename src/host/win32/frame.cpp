/*
 * Wraps one top-level window and turns its messages into calls of the owner's hooks. The system
 * calls window_proc, which finds the frame through the window's user data and passes the message
 * to handle_message; what no hook consumes mostly goes on to DefWindowProcW. `hwnd_` is set during
 * creation and cleared on WM_DESTROY, and the methods that need the window test it first, so they
 * do nothing or return empty values once it is gone. Sizes and positions are physical pixels,
 * except the initial and minimum inner sizes, which are logical and scaled by the window's DPI.
 */
#include "host/win32/frame.hpp"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

#include "host/win32/hresult.hpp"
#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

namespace {

constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;
// Slot n runs as timer id 16 + n, so slot 3 is id 19. WM_TIMER leaves lower ids to DefWindowProcW.
constexpr UINT_PTR kFirstOwnerTimer = 16;  // the owner's slots from here on

// Logical to physical pixels, rounded to the nearest: 800 at 144 DPI gives 800 * 144 / 96 = 1200.
int scaled(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * dpi / kDefaultDpi));
}

// Outer size of a window whose client area is `width` × `height` physical pixels.
SIZE outer_for_client(HWND hwnd, LONG width, LONG height, UINT dpi) {
    RECT rect{0, 0, width, height};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    // Left and top usually come out negative, hence the differences below. FALSE means no menu bar
    // is allowed for: a bar takes its height out of the size asked for, and inner_size() adds it
    // back.
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// An inverted rectangle gets size 0 instead of wrapping round to a huge unsigned number.
Rect rect_of(const RECT& r) {
    return Rect{{r.left, r.top},
                {static_cast<std::uint32_t>(std::max(0L, r.right - r.left)),
                 static_cast<std::uint32_t>(std::max(0L, r.bottom - r.top))}};
}

void add_monitor(HMONITOR monitor, std::vector<Monitor>& monitors) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    // A monitor that can't be read, for instance because it was just unplugged, is left out of the
    // list.
    if (!GetMonitorInfoW(monitor, &info)) return;
    UINT dpi_x = kDefaultDpi, dpi_y = kDefaultDpi;
    // Without a DPI the monitor counts as unscaled: 96 / 96 = 1.0, where 144 DPI would give 1.5.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = kDefaultDpi;
    Rect area = rect_of(info.rcMonitor);  // physical pixels: the process is DPI-aware
    monitors.push_back(Monitor{.position = area.position,
                               .size = area.size,
                               .scale_factor = static_cast<double>(dpi_x) / kDefaultDpi,
                               .name = to_utf8(info.szDevice),
                               .work_area = rect_of(info.rcWork),
                               .primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
}

}  // namespace

// Must succeed before create() can use the class name. One icon stands in for the other when only
// one is given. A name already registered makes this return false.
bool Frame::register_class(const wchar_t* name, HICON small, HICON big) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Frame::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = big ? big : small;
    wc.hIconSm = small ? small : big;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW, whatever UNICODE says
    // Windows takes a system colour in place of a brush when it is given as the colour's index
    // plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}

Frame::Frame(const FrameSettings& settings, FrameHooks hooks)
    : hooks_(std::move(hooks)),
      min_inner_size_(settings.min_inner_size),
      resizable_(settings.resizable) {}

Frame::~Frame() {
    if (hwnd_) {
        // With the user data cleared, WM_DESTROY bypasses handle_message, so the owner gets no
        // Destroyed event from deleting a frame whose window still exists.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);  // no message reaches this object again
        DestroyWindow(hwnd_);
    }
}

Expected<std::unique_ptr<Frame>, std::string> Frame::create(const FrameSettings& settings,
                                                            FrameHooks hooks) {
    std::unique_ptr<Frame> self(new Frame(settings, std::move(hooks)));
    std::wstring title = to_utf16(settings.title);
    // `self` travels as the creation parameter and is picked up at WM_NCCREATE, so hooks can
    // already run before this call returns. The style has no WS_VISIBLE: the window stays hidden
    // until something shows it.
    HWND hwnd = CreateWindowExW(0, settings.window_class, title.c_str(), self->frame_style(),
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, GetModuleHandleW(nullptr), self.get());
    if (!hwnd) {
        return unexpected("cannot create the window: " +
                          hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    // The client area is given in logical pixels: scale it for the monitor the window is on.
    UINT dpi = self->dpi();
    SIZE outer = outer_for_client(hwnd, scaled(settings.inner_width, dpi),
                                  scaled(settings.inner_height, dpi), dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return self;
}

// Until this is called the geometry hook stays silent, so sizes and moves during set-up aren't
// reported. The present state becomes the baseline for the next change.
void Frame::start_reporting() {
    last_state_ = is_maximized() || is_fullscreen();
    reporting_ = true;
}

LRESULT CALLBACK Frame::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // Messages arrive before CreateWindowExW returns: the frame learns its handle here.
        auto* self = static_cast<Frame*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Frame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE or after WM_DESTROY have no frame to go to.
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    // No exception may unwind into the system's dispatch code.
    try {
        return self->handle_message(message, wparam, lparam);
    } catch (...) {
        // A throwing hook leaves its message to the default treatment, which for WM_CLOSE destroys
        // the window. Only the parameters are used here, since the frame may be gone.
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT Frame::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
        case kRunTasksMessage:
            if (hooks_.run_tasks) hooks_.run_tasks();
            return 0;
        case WM_SIZE:
            // The owner lays out the client area first, then hears of the new geometry. The flag
            // is true when the window was minimized.
            if (hooks_.client_resized) hooks_.client_resized(wparam == SIZE_MINIMIZED);
            report_geometry();
            return 0;
        case WM_MOVE:
            if (hooks_.moved) hooks_.moved();
            report_geometry();
            return 0;
        case WM_ACTIVATE:
            if (hooks_.event) {
                auto kind = LOWORD(wparam) == WA_INACTIVE ? WindowEvent::Kind::Unfocused
                                                          : WindowEvent::Kind::Focused;
                hooks_.event(WindowEvent{kind, {}, {}});
            }
            break;  // DefWindowProc hands the keyboard focus to the window
        case WM_COMMAND:
            // The high word is 0 for a menu item and 1 for an accelerator, and `lparam` is null
            // for both; notifications from child controls are left alone.
            if (HIWORD(wparam) <= 1 && lparam == 0 && hooks_.menu_command &&
                hooks_.menu_command(LOWORD(wparam)))
                return 0;
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // A key the hook declines must reach DefWindowProcW, which makes Alt+F4 and the menu
            // keys work.
            if (hooks_.key_down && hooks_.key_down(static_cast<UINT>(wparam))) return 0;
            break;
        case WM_SETFOCUS:
            if (hooks_.focused) hooks_.focused();
            return 0;
        case WM_GETMINMAXINFO:
            // Worked out afresh at each request, so the minimum follows the current DPI and frame
            // style.
            if (min_inner_size_) {
                UINT current = dpi();
                SIZE outer = outer_for_client(hwnd, scaled(min_inner_size_->first, current),
                                              scaled(min_inner_size_->second, current), current);
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = POINT{outer.cx, outer.cy};
            }
            return 0;
        case WM_DPICHANGED: {
            // Windows proposes a rectangle that suits the new DPI; the resize it causes reaches
            // the owner through WM_SIZE.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // A close asked again while the first waits for the page is the same close.
            if (closing_) return 0;
            // Set before the hooks run, so a WM_CLOSE that arrives while they do is dropped above.
            closing_ = true;
            if (hooks_.event) hooks_.event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
            // When the hook says no, the window stays until the owner calls destroy(), which
            // doesn't pass through WM_CLOSE.
            if (hooks_.close_now && !hooks_.close_now()) return 0;
            break;  // DefWindowProc destroys the window
        case WM_TIMER:
            if (wparam < kFirstOwnerTimer) break;
            // Windows timers repeat until killed. Killing before the hook lets the hook start the
            // same slot again.
            KillTimer(hwnd, wparam);  // one end per start
            if (hooks_.timer) hooks_.timer(static_cast<unsigned>(wparam - kFirstOwnerTimer));
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        // A zero `wparam` means the end of the session was called off, so nothing is reported.
        case WM_ENDSESSION:
            // Once this returns, the process may be ended at any moment.
            if (wparam && hooks_.event)
                hooks_.event(WindowEvent{WindowEvent::Kind::SessionEnding, {}, {}});
            return 0;
        case WM_DESTROY: {
            // The menu bar belongs to its view, which destroys it; the system would destroy a
            // menu still attached to the window as well.
            SetMenu(hwnd, nullptr);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            // The owner may let go of this frame in the hook: nothing of it is touched after.
            auto event = hooks_.event;
            // The hook is called through a local copy because hooks_ goes with the frame if the
            // owner deletes it during the call.
            if (event) event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Tells the owner of a move or resize, and whether the window also entered or left the
// maximized-or-fullscreen state. Maximizing a normal window passes true once; further reports in
// that state pass false.
void Frame::report_geometry() {
    if (!reporting_ || !hwnd_ || !hooks_.geometry) return;
    const bool state = is_maximized() || is_fullscreen();
    const bool state_changed = state != last_state_;
    last_state_ = state;
    hooks_.geometry(state_changed);
}

UINT Frame::dpi() const {
    UINT value = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
    return value ? value : kDefaultDpi;
}

// Computed from the fields alone, so create() can use it before there is a window.
DWORD Frame::frame_style() const {
    // Without a frame the buttons' bits stay, so that what the window offers (maximizing,
    // minimizing, the system menu's close) doesn't change with its decorations.
    DWORD buttons = WS_SYSMENU | WS_MINIMIZEBOX | (resizable_ ? WS_MAXIMIZEBOX : 0);
    if (fullscreen_ || !decorated_) return WS_POPUP | buttons;
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!resizable_) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

void Frame::apply_frame_style() {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    // Only the frame's bits are exchanged; others, such as WS_VISIBLE, keep their value.
    style = (style & ~(WS_OVERLAPPEDWINDOW | WS_POPUP)) | frame_style();
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
    // Windows caches frame metrics, so a new style shows only after SWP_FRAMECHANGED. The outer
    // size stays, and the client area takes up the difference.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string Frame::title() const {
    if (!hwnd_) return {};
    // One character more for the terminator, which GetWindowTextW writes and its returned length
    // leaves out.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    int length = GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    return to_utf8(text);
}

Size Frame::inner_size() const {
    RECT rect{};
    if (!hwnd_ || !GetClientRect(hwnd_, &rect)) return {};
    MENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    if (GetMenu(hwnd_) && GetMenuBarInfo(hwnd_, OBJID_MENU, 0, &bar))
        rect.bottom += bar.rcBar.bottom - bar.rcBar.top;
    return {static_cast<std::uint32_t>(std::max(0L, rect.right - rect.left)),
            static_cast<std::uint32_t>(std::max(0L, rect.bottom - rect.top))};
}

Position Frame::outer_position() const {
    RECT rect{};
    if (!hwnd_ || !GetWindowRect(hwnd_, &rect)) return {};
    return {rect.left, rect.top};
}

double Frame::scale_factor() const { return static_cast<double>(dpi()) / kDefaultDpi; }

bool Frame::is_maximized() const { return hwnd_ && IsZoomed(hwnd_); }
bool Frame::is_minimized() const { return hwnd_ && IsIconic(hwnd_); }
bool Frame::is_visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
// The chosen setting, which stays true in fullscreen although no frame is drawn then.
bool Frame::is_decorated() const { return hwnd_ && decorated_; }
bool Frame::is_fullscreen() const { return hwnd_ && fullscreen_; }

std::vector<Monitor> Frame::monitors() const {
    std::vector<Monitor> result;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            // An exception stops the enumeration, and the monitors gathered so far are still
            // returned.
            try {
                add_monitor(monitor, *reinterpret_cast<std::vector<Monitor>*>(data));
                return TRUE;
            } catch (...) {
                return FALSE;  // nothing may unwind into the system's enumeration
            }
        },
        reinterpret_cast<LPARAM>(&result));
    return result;
}

void Frame::set_inner_size(Size physical) {
    if (!hwnd_) return;
    SIZE outer = outer_for_client(hwnd_, static_cast<LONG>(physical.width),
                                  static_cast<LONG>(physical.height), dpi());
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Frame::set_outer_position(Position physical) {
    if (!hwnd_) return;
    SetWindowPos(hwnd_, nullptr, physical.x, physical.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Frame::set_decorations(bool decorated) {
    if (!hwnd_ || decorated == decorated_) return;
    decorated_ = decorated;
    // In fullscreen the choice is only stored; leaving fullscreen applies it.
    if (!fullscreen_) apply_frame_style();
}

void Frame::maximize() {
    if (hwnd_) ShowWindow(hwnd_, SW_MAXIMIZE);
}

void Frame::set_fullscreen(bool fullscreen) {
    if (!hwnd_ || fullscreen == fullscreen_) return;
    if (fullscreen) {
        // Borderless over the whole monitor the window is on; the placement comes back after.
        placement_before_fullscreen_.length = sizeof placement_before_fullscreen_;
        // Saved before the style and size change, or there would be nothing to go back to.
        // `length` has to be set for the call to work.
        GetWindowPlacement(hwnd_, &placement_before_fullscreen_);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
        // Has to change before apply_frame_style(), which picks the style by this field.
        fullscreen_ = true;
        apply_frame_style();
        // The monitor's full area, not its work area, so the taskbar is covered too.
        const RECT& area = info.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen_ = false;
        apply_frame_style();
        // The frame is back by now, so the saved placement, maximized or not, applies to the
        // normal style.
        SetWindowPlacement(hwnd_, &placement_before_fullscreen_);
    }
}

void Frame::show_and_focus() {
    if (!hwnd_) return;
    // SW_SHOW would leave a minimized window minimized. Windows may refuse the foreground request,
    // and that is ignored.
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
}

// Posted, so it returns before anything happens and the owner's close hooks get their say.
void Frame::close() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// Immediate: the Destroyed event comes during this call, and the owner may have deleted the frame
// by the time it returns.
void Frame::destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void Frame::start_timer(unsigned slot, std::chrono::milliseconds wait) {
    if (!hwnd_) return;
    // Keeps the wait within what SetTimer accepts: a wait of 0 becomes 10 ms. Starting a running
    // slot again replaces its timer.
    const auto due = std::clamp<long long>(wait.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    SetTimer(hwnd_, kFirstOwnerTimer + slot, static_cast<UINT>(due), nullptr);
}

void Frame::stop_timer(unsigned slot) {
    // A WM_TIMER already in the queue isn't taken back, so the hook may still be called once after
    // this.
    if (hwnd_) KillTimer(hwnd_, kFirstOwnerTimer + slot);
}

// ---- what pages read ----

Position Frame::inner_position() const {
    POINT origin{0, 0};
    if (!hwnd_ || !ClientToScreen(hwnd_, &origin)) return {};
    return {origin.x, origin.y};
}

Size Frame::outer_size() const {
    RECT rect{};
    if (!hwnd_ || !GetWindowRect(hwnd_, &rect)) return {};
    return rect_of(rect).size;
}

WindowFlags Frame::flags() const {
    if (!hwnd_) return {};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    // Closing goes away with the class's CS_NOCLOSE or a greyed Close in the system menu.
    bool closable = (GetClassLongPtrW(hwnd_, GCL_STYLE) & CS_NOCLOSE) == 0;
    if (HMENU menu = GetSystemMenu(hwnd_, FALSE)) {
        UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
        // GetMenuState answers -1 when there is no Close item. That value has all bits set and
        // would read as greyed, so it is ruled out first.
        if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED))) closable = false;
    }
    return WindowFlags{
        .focused = GetForegroundWindow() == hwnd_,
        // The style loses its sizing border without decorations; the window stays resizable.
        .resizable = resizable_,
        .closable = closable,
        .maximizable = (style & WS_MAXIMIZEBOX) != 0,
        .minimizable = (style & WS_MINIMIZEBOX) != 0,
        .enabled = IsWindowEnabled(hwnd_) != FALSE,
        .always_on_top = (ex_style & WS_EX_TOPMOST) != 0,
        // Windows offers applications no way to pin a window to every virtual desktop.
        .on_all_workspaces = false,
        .skip_taskbar = (ex_style & WS_EX_TOOLWINDOW) && !(ex_style & WS_EX_APPWINDOW),
    };
}

Position Frame::cursor_position() const {
    POINT point{};
    if (!GetCursorPos(&point)) return {};
    return {point.x, point.y};
}

void Frame::unmaximize() {
    // The test matters because SW_RESTORE would also bring back a minimized window.
    if (hwnd_ && IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
}

}  // namespace quarnel::host::win32
