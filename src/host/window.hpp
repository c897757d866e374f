#pragma once
// Web-view windows as the rest of the shell sees them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host {

class NativeMenu;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Position&) const = default;
};

struct Rect {
    Position position;
    Size size;
    bool operator==(const Rect&) const = default;
};

struct Monitor {
    Position position;  // physical pixels
    Size size;
    double scale_factor = 1.0;
    std::string name{};  // the system's name for the output; may be empty
    Rect work_area{};    // what panels and task bars leave free
    bool primary = false;
};

// What a page may read about a window beyond its geometry.
struct WindowFlags {
    bool focused = false;
    bool resizable = true;
    bool closable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool enabled = true;
    bool always_on_top = false;
    bool on_all_workspaces = false;
    bool skip_taskbar = false;
};

enum class Theme { Light, Dark };

struct WindowEvent {
    // PageReplaced: the main frame committed a new document (navigation or reload); what the
    // old page held is gone with it. SessionEnding: the user is logging off or the system shuts
    // down; the process may be ended without warning once the event has been handled, so
    // whatever must survive is saved now.
    enum class Kind {
        Moved,
        Resized,
        CloseRequested,
        Destroyed,
        Focused,
        Unfocused,
        PageReplaced,
        SessionEnding
    };
    Kind kind;
    Position position;  // Moved: new outer position, physical pixels
    Size size;          // Resized: new inner size, physical pixels
};

// What a window is created with. Sizes are logical pixels.
struct WindowSettings {
    std::string label;
    url::Url url;  // loaded as external content
    std::string title;
    double inner_width = 800;
    double inner_height = 600;
    std::optional<std::pair<double, double>> min_inner_size;
    bool resizable = true;
    // Run at document start in the main frame only, in the page's own world.
    std::vector<std::string> main_frame_scripts;
};

class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;

    // Any thread. Scripts reach the page in the order they were handed over; a
    // window that is gone drops them.
    virtual void eval(std::string script) = 0;

    // The queries and setters below run on the event-loop thread only.
    virtual std::string title() const = 0;
    virtual std::string current_url() const = 0;
    virtual Size inner_size() const = 0;
    virtual Position outer_position() const = 0;
    virtual double scale_factor() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    virtual void set_inner_size(Size physical) = 0;
    virtual void set_outer_position(Position physical) = 0;
    virtual void set_decorations(bool decorated) = 0;
    virtual void maximize() = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void show_and_focus() = 0;
    virtual void close() = 0;

    // ---- what pages read through host:window.* and host:webview.*; event-loop thread ----
    virtual Position inner_position() const = 0;  // the client area's origin on the screen
    virtual Size outer_size() const = 0;          // with the window manager's frame
    virtual WindowFlags flags() const = 0;
    virtual Theme theme() const = 0;               // the system's preference for this window
    virtual Position cursor_position() const = 0;  // screen coordinates, physical pixels
    virtual void unmaximize() = 0;
    // The web view's area inside the client area, physical pixels.
    virtual Rect web_view_bounds() const = 0;
    // Opens the web engine's developer tools for the page, or closes them where the engine can.
    virtual void toggle_devtools() = 0;
    // ---- menus (event-loop thread) ----
    // The menu bar sits above the web view inside the window's inner size: the window keeps its
    // size when a bar comes or goes, and the web view gets what is left. The bar comes from the
    // page, after the window was restored, so a stored size that left it out would make the
    // window one bar shorter on every run. A menu bar stays until replaced or removed (null);
    // its accelerators work while the window has focus.
    virtual Expected<void, std::string> set_menu_bar(std::shared_ptr<NativeMenu> menu) {
        if (!menu) return {};
        return unexpected(std::string("this window can't show a menu bar"));
    }
    virtual std::shared_ptr<NativeMenu> menu_bar() const { return nullptr; }
    // At `at` (logical pixels from the web view's top left corner), or at the pointer.
    virtual Expected<void, std::string> popup_menu(std::shared_ptr<NativeMenu> menu,
                                                   std::optional<Position> at) {
        (void)menu;
        (void)at;
        return unexpected(std::string("this window can't show a menu"));
    }
    // At a point of the screen (physical pixels): where a tray icon the keyboard chose is. Where
    // the system places such menus itself, at the pointer.
    virtual Expected<void, std::string> popup_menu_on_screen(std::shared_ptr<NativeMenu> menu,
                                                             Position screen) {
        (void)screen;
        return popup_menu(std::move(menu), std::nullopt);
    }
};

}  // namespace quarnel::host
