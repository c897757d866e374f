// The keys and mouse buttons people expect of a browser window: reload, history, find, stop,
// zoom and print. One table, and a page's menu that took the same key has it first.
#include "host/gtk/browser_behaviour.hpp"
#include "host/gtk/web_window.hpp"

namespace quarnel::host::gtk {

namespace {

// Turns key presses and side-button clicks into browser actions on the web view. A key press is
// first reduced to a KeyAction from its key and modifiers alone, then handle_key offers it to the
// window's menu and only after that carries it out. Mouse buttons skip the table and go straight
// to history. Both handlers return true when the event was used and false when it is left to
// others. The find bar is built on first use and then kept, so Escape can test for it without
// creating one.
enum class KeyAction {
    None,
    Reload,
    ReloadBypassingCache,
    Back,
    Forward,
    Find,
    Escape,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Print
};

KeyAction key_action(const GdkEventKey* event) {
    // The mask drops lock keys such as Caps Lock and Num Lock. Without it, Ctrl+R with Num Lock on
    // would fail the exact comparisons below.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool none = modifiers == 0;
    // Equality, not a bit test: Ctrl+Alt+R is neither control nor alt here, so it stays with the
    // page.
    const bool control = modifiers == GDK_CONTROL_MASK;
    const bool control_shift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const bool alt = modifiers == GDK_MOD1_MASK;
    // Shift is allowed with the zoom keys: on many layouts "+" is a shifted key.
    const bool control_any_shift = (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
    switch (event->keyval) {
        case GDK_KEY_F5:
            if (none) return KeyAction::Reload;
            // Ctrl+F5 and Shift+F5 both bypass the cache, but Ctrl+Shift+F5 matches neither test
            // and gives None.
            if (control || modifiers == GDK_SHIFT_MASK) return KeyAction::ReloadBypassingCache;
            return KeyAction::None;
        case GDK_KEY_r:
        // Shift or Caps Lock changes the key value to the capital, so both are listed and the
        // modifiers alone decide.
        case GDK_KEY_R:
            if (control) return KeyAction::Reload;
            if (control_shift) return KeyAction::ReloadBypassingCache;
            return KeyAction::None;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return alt ? KeyAction::Back : KeyAction::None;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return alt ? KeyAction::Forward : KeyAction::None;
        // Dedicated Back and Forward keys act whatever modifiers are held.
        case GDK_KEY_Back:
            return KeyAction::Back;
        case GDK_KEY_Forward:
            return KeyAction::Forward;
        case GDK_KEY_f:
        case GDK_KEY_F:
            return control ? KeyAction::Find : KeyAction::None;
        case GDK_KEY_Escape:
            return none ? KeyAction::Escape : KeyAction::None;
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            return control_any_shift ? KeyAction::ZoomIn : KeyAction::None;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            return control_any_shift ? KeyAction::ZoomOut : KeyAction::None;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        // Keypad 0 reports Insert when Num Lock is off.
        case GDK_KEY_KP_Insert:
            return control_any_shift ? KeyAction::ZoomReset : KeyAction::None;
        case GDK_KEY_p:
        case GDK_KEY_P:
            return control_any_shift ? KeyAction::Print : KeyAction::None;
        default:
            return KeyAction::None;
    }
}

}  // namespace

bool WebWindow::handle_key(GdkEventKey* event) {
    GtkWindow* window = frame_->window();
    if (!window || !view_) return false;
    const KeyAction action = key_action(event);
    // Keys outside the table leave before the menu is asked, so this method never activates a menu
    // item for them.
    if (action == KeyAction::None) return false;
    // A page's menu that took the same key has it first.
    if (accelerators_ && gtk_window_activate_key(window, event)) return true;
    switch (action) {
        case KeyAction::Reload:
            webkit_web_view_reload(view_);
            return true;
        case KeyAction::ReloadBypassingCache:
            webkit_web_view_reload_bypass_cache(view_);
            return true;
        case KeyAction::Back:
            // With no history to go back to, the key still counts as used.
            if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
            return true;
        case KeyAction::Forward:
            if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
            return true;
        case KeyAction::Find:
            if (auto* bar = find_bar()) bar->open();
            return true;
        // The bar is asked before the load, so one press never both closes the bar and stops the
        // page.
        case KeyAction::Escape:
            // The page keeps Esc unless the find bar has it or a load can be stopped.
            if (find_bar_ && find_bar_->has_focus()) {
                find_bar_->close();
                return true;
            }
            if (webkit_web_view_is_loading(view_)) {
                webkit_web_view_stop_loading(view_);
                return true;
            }
            return false;
        case KeyAction::ZoomIn:
            zoom_page(window, browser::ZoomChange::In);
            return true;
        case KeyAction::ZoomOut:
            zoom_page(window, browser::ZoomChange::Out);
            return true;
        case KeyAction::ZoomReset:
            zoom_page(window, browser::ZoomChange::Reset);
            return true;
        case KeyAction::Print:
            print_page(window);
            return true;
        case KeyAction::None:
            break;
    }
    return false;
}

// Mouse buttons 8 and 9, the side buttons, go back and forward.
bool WebWindow::handle_button(const GdkEventButton* event) {
    // GTK adds a separate double-click event after the second press. Ignoring it makes a double
    // click two steps, not three.
    if (!view_ || event->type != GDK_BUTTON_PRESS) return false;
    if (event->button == 8) {
        if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
        return true;
    }
    if (event->button == 9) {
        if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
        return true;
    }
    return false;
}

FindBar* WebWindow::find_bar() {
    if (find_bar_) return find_bar_.get();
    GtkBox* box = content_box();
    if (!box) return nullptr;
    // Made only once the box is known, so a failed call leaves find_bar_ empty and a later one can
    // try again.
    find_bar_ = std::make_unique<FindBar>(view_);
    // Between the bars above and the web view.
    gtk_box_pack_end(box, find_bar_->widget(), FALSE, FALSE, 0);
    return find_bar_.get();
}

}  // namespace quarnel::host::gtk
