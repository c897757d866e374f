#pragma once
// A GTK top-level window with the geometry and state the host's windows expose, in physical
// pixels. What fills it is someone else's business.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/window.hpp"

namespace quarnel::host::gtk {

struct FrameSettings {
    std::string title;
    double inner_width = 800;  // logical pixels
    double inner_height = 600;
    std::optional<std::pair<double, double>> min_inner_size;
    bool resizable = true;
};

// Called on the UI thread from the window's signals.
struct FrameHooks {
    // Focused and Unfocused, CloseRequested; Destroyed comes last, and the frame has no window
    // then.
    std::function<void(const WindowEvent&)> event;
    // The mapped window's position or size may have changed, or its state (maximized,
    // fullscreen) did; the pending events of one change come as one call.
    std::function<void(bool state_changed)> geometry;
    // A key going down in the window, before GTK hands it on: true when taken.
    std::function<bool(GdkEventKey* event)> key_press;
    // After CloseRequested was reported: false when the owner destroys the frame itself later
    // (once the page has heard of the close); true or unset lets the window go at once.
    std::function<bool()> close_now;
};

class Frame {
  public:
    // Made hidden: the owner fills it, and the host shows it once its plug-ins placed it.
    static std::unique_ptr<Frame> create(const FrameSettings& settings, FrameHooks hooks);
    // Destroys the window, if any, without reporting it.
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Owned by GTK's list of toplevels; null once GTK destroyed it.
    GtkWindow* window() const { return window_; }

    std::string title() const;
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

    // What pages read beyond the geometry above.
    Position inner_position() const;
    Size outer_size() const;
    WindowFlags flags() const;
    Position cursor_position() const;
    void unmaximize();

  private:
    explicit Frame(FrameHooks hooks);
    void connect_signals();
    void schedule_geometry_report(bool state_changed);
    void report_geometry();
    void handle_delete();
    void handle_destroy();

    FrameHooks hooks_;
    GtkWindow* window_ = nullptr;
    GdkWindowState state_ = GdkWindowState(0);
    bool mapped_ = false;
    bool closing_ = false;
    guint report_source_ = 0;  // a geometry report waiting for the pending events
    bool report_state_changed_ = false;
};

// GTK measures in logical pixels, `scale` physical ones each; the host's windows keep physical
// pixels.
Rect to_physical(const GdkRectangle& logical, int scale);

}  // namespace quarnel::host::gtk
