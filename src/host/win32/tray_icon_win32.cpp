// The tray icon through Shell_NotifyIconW (version 4 behaviour). Each icon has a hidden window
// of its own that receives its clicks, and the shell's "TaskbarCreated" broadcast so the icon
// comes back after Explorer restarts; a message-only window would miss that broadcast.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>
#include <exception>

#include "host/tray_icon.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/icon.hpp"
#include "host/win32/utf16.hpp"

namespace quarnel::host {

namespace {

constexpr wchar_t kWindowClass[] = L"QuarnelTrayIcon";
constexpr UINT kCallbackMessage = WM_APP + 0x71;
constexpr UINT kIconId = 1;  // one icon per window

class Win32TrayIcon final : public TrayIcon {
  public:
    static Expected<std::unique_ptr<TrayIcon>, std::string> create(const SharedImage& image,
                                                                   ClickHandler on_click) {
        static const bool registered = register_class();
        if (!registered)
            return unexpected("cannot register the tray window class: " +
                              win32::hresult_text(HRESULT_FROM_WIN32(GetLastError())));
        std::unique_ptr<Win32TrayIcon> self(new Win32TrayIcon(std::move(on_click)));
        HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!hwnd)
            return unexpected("cannot create the tray window: " +
                              win32::hresult_text(HRESULT_FROM_WIN32(GetLastError())));
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
        self->icon_ = win32::icon_from(*image);
        if (!self->add())
            return unexpected(std::string("the notification area refused the tray icon"));
        return std::unique_ptr<TrayIcon>(std::move(self));
    }

    ~Win32TrayIcon() override {
        if (!hwnd_) return;
        NOTIFYICONDATAW data = base();
        Shell_NotifyIconW(NIM_DELETE, &data);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);  // no message reaches this object again
        DestroyWindow(hwnd_);
    }

    void set_image(SharedImage image) override {
        auto icon = win32::icon_from(*image);
        if (!icon) return;
        icon_ = std::move(icon);
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_ICON;
        data.hIcon = icon_.get();
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    void set_tooltip(const std::string& text) override {
        tooltip_ = win32::to_utf16(text);
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_TIP | NIF_SHOWTIP;
        copy_tip(data);
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    // The notification area shows no title; the tooltip is what people read.
    void set_title(const std::string&) override {}
    void set_visible(bool visible) override {
        visible_ = visible;
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_STATE;
        data.dwState = visible ? 0 : NIS_HIDDEN;
        data.dwStateMask = NIS_HIDDEN;
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }
    bool is_visible() const override { return visible_; }
    std::optional<TrayRect> rect() const override {
        NOTIFYICONIDENTIFIER id{};
        id.cbSize = sizeof id;
        id.hWnd = hwnd_;
        id.uID = kIconId;
        RECT area{};
        if (FAILED(Shell_NotifyIconGetRect(&id, &area))) return std::nullopt;
        return TrayRect{.position = {area.left, area.top},
                        .size = {static_cast<std::uint32_t>(area.right - area.left),
                                 static_cast<std::uint32_t>(area.bottom - area.top)}};
    }

  private:
    explicit Win32TrayIcon(ClickHandler on_click) : on_click_(std::move(on_click)) {}

    static bool register_class() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }

    NOTIFYICONDATAW base() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = hwnd_;
        data.uID = kIconId;
        return data;
    }
    void copy_tip(NOTIFYICONDATAW& data) const {
        std::size_t n = std::min(tooltip_.size(), std::size(data.szTip) - 1);
        std::wmemcpy(data.szTip, tooltip_.c_str(), n);
        data.szTip[n] = L'\0';
    }

    bool add() {
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_STATE;
        data.uCallbackMessage = kCallbackMessage;
        data.hIcon = icon_.get();
        copy_tip(data);
        data.dwState = visible_ ? 0 : NIS_HIDDEN;
        data.dwStateMask = NIS_HIDDEN;
        if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        return true;
    }

    void on_callback(WPARAM wparam, LPARAM lparam) {
        // Version 4: the event in the low word of lparam, and in wparam the anchor on the screen:
        // the pointer for a mouse event, the icon's corner when the keyboard chose it.
        TrayClick click;
        switch (LOWORD(lparam)) {
            // Version 4 follows a left click (or Enter, or Space) with "selected" and a right
            // click (or Shift+F10, or the menu key) with "context menu": those are the clicks,
            // so that keyboard users have them too, and the button releases before them are not.
            case NIN_SELECT:
            case NIN_KEYSELECT:
                break;
            case WM_CONTEXTMENU:
                click.button = TrayClick::Button::Right;
                break;
            case WM_LBUTTONDBLCLK:
                click.double_click = true;
                break;
            case WM_RBUTTONDBLCLK:
                click.button = TrayClick::Button::Right;
                click.double_click = true;
                break;
            case WM_MBUTTONUP:
                click.button = TrayClick::Button::Middle;
                break;
            case WM_MBUTTONDBLCLK:
                click.button = TrayClick::Button::Middle;
                click.double_click = true;
                break;
            default:
                return;
        }
        click.position = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
        on_click_(click);
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        static const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        auto* self = reinterpret_cast<Win32TrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
        // No exception may unwind into the system's dispatch code.
        try {
            if (message == kCallbackMessage) {
                self->on_callback(wparam, lparam);
                return 0;
            }
            if (message == taskbar_created && taskbar_created != 0) {
                self->add();
                return 0;
            }
        } catch (const std::exception&) {
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    HWND hwnd_ = nullptr;
    ClickHandler on_click_;
    win32::IconPtr icon_;
    std::wstring tooltip_;
    bool visible_ = true;
};

}  // namespace

Expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(SharedImage image,
                                                                  TrayIcon::ClickHandler on_click) {
    return Win32TrayIcon::create(image, std::move(on_click));
}

}  // namespace quarnel::host
