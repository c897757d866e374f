// Key presses the harness sends through the controller's AcceleratorKeyPressed, and what the
// browser itself does with a key the host leaves unhandled.
#include <array>

#include "controller.hpp"
#include "request_args.hpp"

namespace quarnel::webview2_double {

namespace {

// Ties the harness's name for a kind of key event to the WebView2 value.
struct KindName {
    const char* name;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
};
constexpr KindName kKinds[] = {
    {"keydown", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN},
    {"keyup", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP},
    {"systemkeydown", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN},
    {"systemkeyup", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP},
};

// The thread's keyboard state with the named modifiers down, put back when done.
class HeldModifiers {
  public:
    // Works on a copy of the whole state, so keys not named here keep their present value. A
    // modifier is set under its general and its left-hand code, because a handler may ask
    // GetKeyState for either. 0x80 is the bit that means down.
    HeldModifiers(bool ctrl, bool shift, bool alt, UINT key, bool down) {
        GetKeyboardState(saved_.data());
        auto state = saved_;
        auto set = [&](std::initializer_list<int> keys, bool pressed) {
            for (int k : keys) state[static_cast<std::size_t>(k)] = pressed ? 0x80 : 0;
        };
        set({VK_CONTROL, VK_LCONTROL}, ctrl);
        set({VK_SHIFT, VK_LSHIFT}, shift);
        set({VK_MENU, VK_LMENU}, alt);
        // Set after the modifiers, so the pressed key wins when it is one itself: the release of
        // VK_CONTROL with `ctrl` true leaves VK_CONTROL up.
        if (key < 256) state[key] = down ? 0x80 : 0;
        SetKeyboardState(state.data());
    }
    ~HeldModifiers() { SetKeyboardState(saved_.data()); }
    // A copy would put the saved state back a second time, at the wrong moment.
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;

  private:
    std::array<BYTE, 256> saved_{};
};

// The browser's own accelerators, as far as the double models them.
const char* browser_action(UINT key, bool ctrl, bool shift, bool alt) {
    // Any combination with Alt is left alone. Letters are compared in upper case because the
    // virtual-key codes of A to Z equal the capital letters.
    if (alt) return nullptr;
    if (key == VK_F5 || (ctrl && !shift && key == 'R')) return "reload";
    if (ctrl && !shift && key == 'F') return "find";
    if (ctrl && !shift && key == 'P') return "print";
    if (key == VK_F12 || (ctrl && shift && (key == 'I' || key == 'J' || key == 'C')))
        return "devtools";
    // Shift is ignored for zooming, unlike for the letter keys above.
    if (ctrl && (key == VK_OEM_PLUS || key == VK_ADD)) return "zoom-in";
    if (ctrl && (key == VK_OEM_MINUS || key == VK_SUBTRACT)) return "zoom-out";
    if (ctrl && key == '0') return "zoom-reset";
    return nullptr;
}

}  // namespace

// Builds the event's arguments, fires the event with the keyboard state matching them, then acts
// as the browser would if no handler claimed the key. `vk` is required; the other fields have
// defaults, which make a plain key down.
void Controller::key(const Json& command, Reply reply) {
    UINT key = command.at("vk").get<UINT>();
    std::string kind_name = command.value("kind", "keydown");
    bool ctrl = command.value("ctrl", false);
    bool shift = command.value("shift", false);
    bool alt = command.value("alt", false);
    bool repeat = command.value("repeat", false);
    auto args = make<AcceleratorKeyArgs>();
    bool known = false;
    for (const auto& entry : kKinds) {
        if (kind_name == entry.name) {
            args->kind = entry.kind;
            known = true;
        }
    }
    // Refused before any event fires, so a misspelt kind isn't taken for a key the host ignored.
    if (!known) {
        reply({{"error", "unknown key event kind"}});
        return;
    }
    bool up = args->kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
              args->kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    bool extended = command.value("extended", false);
    args->key = key;
    args->status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{1, scan, extended, alt, repeat || up, up};
    // Laid out as the lParam of WM_KEYDOWN and WM_KEYUP: repeat count 1, scan code from bit 16,
    // extended at 24, Alt at 29, previously down at 30, released at 31. Scan code 0x1E gives
    // 0x001E0001 going down and 0xC01E0001 coming up, as a released key was down before.
    args->lparam = static_cast<INT>(1u | (scan & 0xFFu) << 16 | (extended ? 1u << 24 : 0u) |
                                    (alt ? 1u << 29 : 0u) | (repeat || up ? 1u << 30 : 0u) |
                                    (up ? 1u << 31 : 0u));
    auto& settings = web_view().settings();
    // Filled from the setting before the event and read back from the arguments after it, so the
    // value they hold by then decides.
    args->browser_keys = settings.flag("AreBrowserAcceleratorKeysEnabled") ? TRUE : FALSE;
    // A handler may drop the last outside reference to the controller while this method still
    // runs.
    auto keep = self();
    {
        // The changed keyboard state lasts only for this block; it is restored before the
        // browser's own action runs.
        HeldModifiers held(ctrl, shift, alt, key, !up);
        events_.fire<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            "AcceleratorKeyPressed", static_cast<ICoreWebView2Controller*>(this),
            static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args.get()));
    }
    bool handled = args->handled != FALSE;
    Json action = nullptr;
    // The browser acts on the press, not the release, and not once a handler has closed the view.
    if (!handled && !up && !life_->gone()) {
        const char* what = browser_action(key, ctrl, shift, alt);
        std::string name = what ? what : "";
        bool allowed = what && args->browser_keys;
        // One setting covers the three zoom actions, which share the prefix.
        if (name.starts_with("zoom")) allowed = allowed && settings.flag("IsZoomControlEnabled");
        if (name == "devtools") allowed = allowed && settings.flag("AreDevToolsEnabled");
        if (allowed) {
            action = name;
            if (name == "reload") {
                web_view().reload_from_browser();
            } else if (name == "devtools") {
                Runtime::get().report("devtools",
                                      {{"view", view()}, {"opened", true}, {"by", "key"}});
            } else if (name == "zoom-in") {
                // Steps multiply: 1.0 goes to 1.1, then 1.21, and zooming out divides by the same
                // factor.
                set_zoom(zoom_ * 1.1);
            } else if (name == "zoom-out") {
                set_zoom(zoom_ / 1.1);
            } else if (name == "zoom-reset") {
                set_zoom(1.0);
            } else {
                // Reached by "find" and "print", whose names serve as the prompt's kind.
                Runtime::get().report("prompt-shown", {{"view", view()}, {"kind", name}});
            }
        }
    }
    // `handled` is what the host answered; `browserAction` stays null when the browser did
    // nothing, whether the key was claimed, unknown or switched off.
    Json result = {{"view", view()},
                   {"vk", key},
                   {"kind", kind_name},
                   {"handled", handled},
                   {"browserAction", action}};
    Runtime::get().report("key-result", result);
    reply(result);
}

}  // namespace quarnel::webview2_double
