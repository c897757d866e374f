// The menu bar, its accelerators and pop-up menus of a Win32 web window.
#include "host/win32/com_handler.hpp"
#include "host/win32/event_watch.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/web_window.hpp"

namespace quarnel::host::win32 {

namespace {
// Bar items and pop-up items get ids of their own ranges, below the system's 0xF000.
constexpr UINT kFirstBarCommand = 0x1000;
// Starting here leaves the bar 0x7000 (28672) ids before the two ranges would meet, and the
// pop-ups as many before 0xF000.
constexpr UINT kFirstPopupCommand = 0x8000;

// The high bit of GetKeyState says the key is down; the low bit is the toggle state and must not
// count. The state is that of the input message being handled, so ask while handling the key
// press.
bool key_is_down(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }
}  // namespace

// The bar and the pop-ups both run their built-in actions through this. It holds the window
// weakly: the window owns the bar's view, and a strong pointer in the view's callback would keep
// both alive for good.
MenuView::RunAction WebWindow::menu_actions() {
    std::weak_ptr<WebWindow> weak = weak_from_this();
    return [weak](MenuAction action) {
        auto self = weak.lock();
        if (!self || !self->web_view_) return;
        const wchar_t* command = nullptr;
        switch (action) {
            case MenuAction::Undo:
                command = L"undo";
                break;
            case MenuAction::Redo:
                command = L"redo";
                break;
            case MenuAction::Cut:
                command = L"cut";
                break;
            case MenuAction::Copy:
                command = L"copy";
                break;
            case MenuAction::Paste:
                command = L"paste";
                break;
            case MenuAction::SelectAll:
                command = L"selectAll";
                break;
            case MenuAction::Reload:
                self->web_view_->Reload();
                return;
            case MenuAction::None:
                // Returns rather than breaks: `command` is still null here, and building a string
                // from it below is undefined.
                return;
        }
        // Copy, for instance, runs document.execCommand('copy') in the page. The names are the
        // fixed ones above, so nothing needs quoting.
        std::wstring script = std::wstring(L"document.execCommand('") + command + L"')";
        self->web_view_->ExecuteScript(script.c_str(), nullptr);
    };
}

Expected<void, std::string> WebWindow::set_menu_bar(std::shared_ptr<NativeMenu> menu) {
    HWND hwnd = frame_ ? frame_->hwnd() : nullptr;
    // No menu means no bar. This succeeds without a bar and on a closed window too, so it comes
    // before the check for one.
    if (!menu) {
        if (hwnd && menu_bar_) {
            // The frame lets go of the handle before the view it came from is destroyed.
            SetMenu(hwnd, nullptr);
            DrawMenuBar(hwnd);
        }
        menu_bar_.reset();
        return {};
    }
    if (menu->kind() != MenuKind::Menu)
        return unexpected(std::string("only a menu can be a menu bar"));
    if (!hwnd) return unexpected(std::string("the window is closed"));
    // The callback puts a rebuilt bar's new handle on the frame, which would otherwise keep
    // showing the old one.
    auto view = std::make_unique<MenuView>(std::move(menu), MenuView::Shape::Bar, kFirstBarCommand,
                                           menu_actions(), [hwnd](HMENU rebuilt) {
                                               SetMenu(hwnd, rebuilt);
                                               DrawMenuBar(hwnd);
                                           });
    // Nothing has been changed yet, so on failure the previous bar stays in place.
    if (!view->handle()) return unexpected(std::string("cannot make the menu bar"));
    // The bar comes out of the client area; the frame reports the size with it, unchanged.
    SetMenu(hwnd, view->handle());
    DrawMenuBar(hwnd);
    // The old view dies here, after the frame has been given the new handle.
    menu_bar_ = std::move(view);
    fit_web_view();
    return {};
}

std::shared_ptr<NativeMenu> WebWindow::menu_bar() const {
    return menu_bar_ ? menu_bar_->root() : nullptr;
}

// For key presses the frame gets itself; those made in the page come through
// watch_accelerator_keys. False when there is no bar.
bool WebWindow::menu_key(UINT virtual_key) {
    return menu_bar_ &&
           menu_bar_->key(static_cast<std::uint16_t>(virtual_key), key_is_down(VK_CONTROL),
                          key_is_down(VK_SHIFT), key_is_down(VK_MENU));
}

// Needs the controller to exist. The registration goes into remove_handlers_, which undoes it
// before the controller closes.
Expected<void, std::string> WebWindow::watch_accelerator_keys() {
    std::weak_ptr<WebWindow> weak = weak_from_this();
    EventWatch watch(remove_handlers_);
    HRESULT hr = watch.add(
        controller_.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
        &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
        make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                auto self = weak.lock();
                COREWEBVIEW2_KEY_EVENT_KIND kind{};
                UINT key = 0;
                if (!self || !self->menu_bar_ || FAILED(args->get_KeyEventKind(&kind)) ||
                    FAILED(args->get_VirtualKey(&key)))
                    return S_OK;
                // Presses with Alt arrive as system key-downs. Key-ups are left out, or one press
                // would run its item twice.
                if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                    kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                    return S_OK;
                const auto vk = static_cast<std::uint16_t>(key);
                // Read now and carried into the task: the person may have let go of Ctrl by the
                // time it runs.
                const bool control = key_is_down(VK_CONTROL), shift = key_is_down(VK_SHIFT),
                           alt = key_is_down(VK_MENU);
                // Only a lookup, nothing runs yet. Keys the bar doesn't use go on to the page.
                if (!self->menu_bar_->has_accelerator(vk, control, shift, alt)) return S_OK;
                // Must be set before the handler returns, so it can't wait for the queued task.
                args->put_Handled(TRUE);
                // The item's action may open a menu or a box: not inside WebView2's handler.
                self->core_->queue()->push([weak, vk, control, shift, alt] {
                    // The window or its bar may have gone meanwhile; a bar set since then is the
                    // one asked.
                    auto window = weak.lock();
                    if (window && window->menu_bar_)
                        window->menu_bar_->key(vk, control, shift, alt);
                });
                return S_OK;
            }));
    if (FAILED(hr)) return unexpected("cannot watch the menu's accelerators: " + hresult_text(hr));
    return {};
}

Expected<void, std::string> WebWindow::popup_menu(std::shared_ptr<NativeMenu> menu,
                                                  std::optional<Position> at) {
    if (!frame_ || !frame_->hwnd()) return unexpected(std::string("the window is closed"));
    if (!at) return popup_at(std::move(menu), std::nullopt);
    double scale = frame_->scale_factor();
    // From the page's units to pixels, fractions cut off: at a scale of 1.5, x = 21 gives 31.
    POINT point{static_cast<LONG>(at->x * scale), static_cast<LONG>(at->y * scale)};
    ClientToScreen(frame_->hwnd(), &point);
    return popup_at(std::move(menu), point);
}

Expected<void, std::string> WebWindow::popup_menu_on_screen(std::shared_ptr<NativeMenu> menu,
                                                            Position screen) {
    // Already in screen pixels, so neither scaled nor moved.
    return popup_at(std::move(menu), POINT{screen.x, screen.y});
}

// Success means the menu is queued, not that it was shown or an item chosen.
Expected<void, std::string> WebWindow::popup_at(std::shared_ptr<NativeMenu> menu,
                                                std::optional<POINT> screen) {
    if (!frame_ || !frame_->hwnd()) return unexpected(std::string("the window is closed"));
    // TrackPopupMenu runs a loop of its own: not inside the web view's message handler. The
    // window may be closed and destroyed while the menu is open.
    std::weak_ptr<WebWindow> weak = weak_from_this();
    core_->queue()->push([weak, menu = std::move(menu), screen] {
        auto window = weak.lock();
        HWND hwnd = window && window->frame_ ? window->frame_->hwnd() : nullptr;
        if (!hwnd) return;
        POINT point{};
        if (screen) {
            point = *screen;
        } else {
            // The pointer's place when the menu opens, not when it was asked for.
            GetCursorPos(&point);
        }
        MenuView view(menu, MenuView::Shape::Popup, kFirstPopupCommand, window->menu_actions(),
                      nullptr);
        if (!view.handle()) return;
        // Without this, Windows may leave the menu open when the person clicks outside it.
        SetForegroundWindow(hwnd);
        // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND to the frame; 0
        // means dismissed or failed.
        auto chosen = TrackPopupMenuEx(view.handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x,
                                       point.y, hwnd, nullptr);
        // `window` keeps the object alive through the menu's loop, but its frame may have been
        // destroyed there, so the handle is asked for again.
        if (chosen > 0 && window->frame_->hwnd()) view.command(static_cast<UINT>(chosen));
    });
    return {};
}

}  // namespace quarnel::host::win32
