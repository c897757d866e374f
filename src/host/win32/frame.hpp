#pragma once
// A top-level Win32 window with the geometry and state the host's windows expose, in physical
// pixels. What fills its client area is someone else's business.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/window.hpp"
#include "platform/expected.hpp"

namespace quarnel::host::win32 {

// Posted to a frame to have its owner run queued work on the UI thread.
inline constexpr UINT kRunTasksMessage = WM_APP + 1;

struct FrameSettings {
    const wchar_t* window_class = nullptr;
    std::string title;
    double inner_width = 800;  // logical pixels, scaled by the monitor's DPI
    double inner_height = 600;
    std::optional<std::pair<double, double>> min_inner_size;
    bool resizable = true;
};

// Called on the UI thread from the frame's window procedure.
struct FrameHooks {
    std::function<void(const WindowEvent&)> event;  // Destroyed comes last; the frame is gone then
    // Once reporting started: the position or size may have changed, or the state (maximized,
    // fullscreen) did.
    std::function<void(bool state_changed)> geometry;
    std::function<void(bool minimized)> client_resized;
    std::function<void()> moved;
    std::function<void()> focused;
    std::function<void()> run_tasks;
    // A menu item's WM_COMMAND id, and a key going down while the frame itself has focus:
    // true when taken.
    std::function<bool(UINT id)> menu_command;
    std::function<bool(UINT virtual_key)> key_down;
    // After CloseRequested was reported: false when the owner destroys the frame itself later
    // (once the page has heard of the close); true or unset lets the window go at once.
    std::function<bool()> close_now;
    // A wait started with Frame::start_timer ended; `slot` is the one it was started with.
    std::function<void(unsigned slot)> timer;
};

class Frame {
  public:
    // Registers the class every frame is made from; `small`/`big` may be null.
    static bool register_class(const wchar_t* name, HICON small, HICON big);

    // Created hidden, with the client area sized for its monitor.
    static Expected<std::unique_ptr<Frame>, std::string> create(const FrameSettings& settings,
                                                                FrameHooks hooks);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    HWND hwnd() const { return hwnd_; }  // null once the system destroyed the window
    // Moves and resizes are reported from here on, as changes from the current geometry.
    void start_reporting();

    std::string title() const;
    // The client area with the menu bar, if any: a bar doesn't change what is stored or
    // restored as the window's size.
    Size inner_size() const;
    Position outer_position() const;
    double scale_factor() const;
    bool is_maximized() const;
    bool is_minimized() const;
    bool is_visible() const;
    bool is_decorated() const;
    bool is_fullscreen() const;
    std::vector<Monitor> monitors() const;
    void set_inner_size(Size physical);
    void set_outer_position(Position physical);
    void set_decorations(bool decorated);
    void maximize();
    void set_fullscreen(bool fullscreen);
    void show_and_focus();
    // Asks, as the close button does: the owner may let the window go later.
    void close();
    // Destroys the window now.
    void destroy();
    // One wait per slot, owned by this window: a start replaces the wait running, and its end
    // reaches FrameHooks::timer from the message loop.
    void start_timer(unsigned slot, std::chrono::milliseconds wait);
    void stop_timer(unsigned slot);

    // What pages read beyond the geometry above.
    Position inner_position() const;
    Size outer_size() const;
    WindowFlags flags() const;
    Position cursor_position() const;
    void unmaximize();

  private:
    Frame(const FrameSettings& settings, FrameHooks hooks);
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void report_geometry();
    DWORD frame_style() const;
    void apply_frame_style();
    UINT dpi() const;

    FrameHooks hooks_;
    std::optional<std::pair<double, double>> min_inner_size_;
    bool resizable_ = true;
    bool decorated_ = true;
    bool fullscreen_ = false;
    WINDOWPLACEMENT placement_before_fullscreen_{};
    bool reporting_ = false;
    bool closing_ = false;
    // Maximized or fullscreen when last reported: a change is reported even at the same size.
    bool last_state_ = false;
    HWND hwnd_ = nullptr;
};

}  // namespace quarnel::host::win32
