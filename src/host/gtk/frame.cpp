/*
 * Wraps one top-level GTK window and translates between GTK's logical pixels and the physical
 * pixels its callers use. Window signals are turned into hook calls; moves, resizes and state
 * changes are first gathered into a single geometry report on the idle queue. A close request
 * passes through the hooks, which may put off the destruction. Once GTK has destroyed the window,
 * the pointer to it is null: from then on the queries return neutral values and the commands do
 * nothing.
 */
#include "host/gtk/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarnel::host::gtk {

namespace {

// Undo GTK's scaling: the window-state file keeps physical pixels.
std::uint32_t to_physical(int logical, int scale) {
    // A negative length becomes 0, as the cast to unsigned would turn it into a huge number. 400
    // at scale 2 gives 800.
    return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}
int to_logical(std::int64_t physical, int scale) {
    // Rounds down on both sides of zero: at scale 2, 801 gives 400 and -3 gives -2, where integer
    // division would give -1. A scale below 1 counts as 1, which rules out dividing by zero.
    return static_cast<int>(std::floor(static_cast<double>(physical) / std::max(1, scale)));
}

GdkWindow* gdk_window_of(GtkWindow* window) {
    // Null as well while the widget isn't realized yet, so callers must check the result.
    return window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
}

// Whether the window manager lists the state in _NET_WM_STATE; nullopt where the display has
// no such property (not X11). GDK follows only some of these states ("above" not at all).
std::optional<bool> window_manager_state(GdkWindow* window, const char* state) {
    if (!window) return std::nullopt;
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_STATE"),
                          gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                          &length, &data)) {
        return std::nullopt;
    }
    // GDK allocated the buffer; this frees it on both ways out of the loop below.
    std::unique_ptr<guchar, decltype(&g_free)> owned(data, g_free);
    // X11 atoms arrive as GdkAtoms.
    const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
    GdkAtom wanted = gdk_atom_intern(state, FALSE);
    // The length is in bytes, not in atoms: with 8-byte atoms, 24 bytes hold three entries.
    for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
        if (atoms[i] == wanted) return true;
    }
    // A definite no, unlike nullopt: the property was read and doesn't list the state, so callers
    // don't fall back on GDK's view.
    return false;
}

}  // namespace

Rect to_physical(const GdkRectangle& logical, int scale) {
    // Only the size is held at zero or above. Positions keep their sign, as a monitor left of the
    // origin has a negative x: -1920 at scale 2 becomes -3840.
    return Rect{{logical.x * scale, logical.y * scale},
                {to_physical(logical.width, scale), to_physical(logical.height, scale)}};
}

Frame::Frame(FrameHooks hooks) : hooks_(std::move(hooks)) {}

Frame::~Frame() {
    // The idle callback holds a raw pointer to this frame, so a waiting report must go first.
    if (report_source_) g_source_remove(report_source_);
    if (window_) {
        // Disconnected before destroying, so handle_destroy() doesn't run and the owner hears no
        // Destroyed event for a frame it is itself dropping.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

std::unique_ptr<Frame> Frame::create(const FrameSettings& settings, FrameHooks hooks) {
    std::unique_ptr<Frame> self(new Frame(std::move(hooks)));
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Stored at once, so that the destructor cleans up the window if a later step throws.
    self->window_ = window;
    gtk_window_set_title(window, settings.title.c_str());
    // The settings are in logical pixels and go to GTK unscaled, rounded to the nearest whole
    // number: 800.5 becomes 801.
    gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.inner_width)),
                                static_cast<int>(std::lround(settings.inner_height)));
    if (settings.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(settings.min_inner_size->first));
        geometry.min_height = static_cast<int>(std::lround(settings.min_inner_size->second));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, settings.resizable);
    self->connect_signals();
    return self;
}

// The handlers get this frame as a raw pointer. Those that only observe return FALSE, so GTK's own
// handling of the event still follows.
void Frame::connect_signals() {
    for (const char* signal : {"focus-in-event", "focus-out-event"}) {
        g_signal_connect(
            window_, signal,
            G_CALLBACK(+[](GtkWidget*, GdkEventFocus* event, gpointer self) -> gboolean {
                const auto& hooks = static_cast<Frame*>(self)->hooks_;
                if (hooks.event) {
                    hooks.event(WindowEvent{
                        event->in ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused,
                        {},
                        {}});
                }
                return FALSE;
            }),
            this);
    }
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         const auto& hooks = static_cast<Frame*>(self)->hooks_;
                         // The hook sees a key before the focused widget does, as the window's
                         // default handler is what passes keys on. Returning true keeps the key
                         // from the page; with no hook it goes through.
                         return hooks.key_press && hooks.key_press(event);
                     }),
                     this);
    g_signal_connect(window_, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<Frame*>(self)->schedule_geometry_report(false);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "map-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         // Set before scheduling, because report_geometry() drops reports for a
                         // window that isn't mapped.
                         static_cast<Frame*>(self)->mapped_ = true;
                         static_cast<Frame*>(self)->schedule_geometry_report(false);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(
        window_, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
            // Kept for is_minimized() and is_fullscreen(), which read this copy.
            static_cast<Frame*>(self)->state_ = event->new_window_state;
            static_cast<Frame*>(self)->schedule_geometry_report(true);
            return FALSE;
        }),
        this);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<Frame*>(self)->handle_delete();
                         return TRUE;  // destroyed by the frame or its owner, not by GTK
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<Frame*>(self)->handle_destroy();
                     }),
                     this);
}

// X delivers a maximize as a configure and a state change in either order. Reporting once
// the pending events are handled (idle priority) shows listeners the two together; a state
// change alone is reported as a resize to the unchanged size.
void Frame::schedule_geometry_report(bool state_changed) {
    // Sticks until the report is made: a state change followed by a plain configure still gives
    // one report with true.
    report_state_changed_ = report_state_changed_ || state_changed;
    if (report_source_) return;
    report_source_ = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer self) -> gboolean {
            static_cast<Frame*>(self)->report_geometry();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void Frame::report_geometry() {
    // Cleared before the hook runs. This source ends when the callback returns, so a change made
    // inside the hook has to be able to queue a new one, and the destructor must not remove the
    // old one.
    report_source_ = 0;
    // Taken and reset in one step, so a state change during the hook counts for the next report.
    const bool state_changed = std::exchange(report_state_changed_, false);
    // Until the window manager has framed and mapped the window, its frame position can't be
    // read consistently.
    if (window_ && mapped_ && hooks_.geometry) hooks_.geometry(state_changed);
}

// Announces the request, then asks whether to close now. Without a close_now hook, or when it
// returns true, the window goes at once. When it returns false the window stays until destroy() is
// called, and further requests are ignored. The CloseRequested hook must leave this frame alive,
// since its members are read afterwards.
void Frame::handle_delete() {
    // Asked again while the page hears of the first: the same close.
    if (closing_) return;
    closing_ = true;
    if (hooks_.event) hooks_.event(WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
    if (!hooks_.close_now || hooks_.close_now()) destroy();
}

void Frame::handle_destroy() {
    g_signal_handlers_disconnect_by_data(window_, this);
    // Cleared before the hook, so that the destructor, which the hook may trigger, doesn't destroy
    // the window again. A geometry report still waiting finds null and calls nothing.
    window_ = nullptr;
    // The owner may let go of this frame in the hook: nothing of it is touched after.
    auto event = hooks_.event;
    if (event) event(WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
}

std::string Frame::title() const { return window_ ? gtk_window_get_title(window_) : ""; }

double Frame::scale_factor() const {
    // GTK 3 has whole-number scale factors, so the casts to int in the other methods lose nothing.
    return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

Size Frame::inner_size() const {
    if (!window_) return {};
    int width = 0, height = 0;
    // The size without the window manager's frame, unlike outer_size(): 700 by 500 at scale 2
    // gives 1400 by 1000.
    gtk_window_get_size(window_, &width, &height);
    int scale = static_cast<int>(scale_factor());
    return {to_physical(width, scale), to_physical(height, scale)};
}

Position Frame::outer_position() const {
    if (!window_) return {};
    int x = 0, y = 0;
    // With GTK's default gravity this is the corner of the window manager's frame, not of the
    // content; inner_position() gives the latter.
    gtk_window_get_position(window_, &x, &y);
    int scale = static_cast<int>(scale_factor());
    return {x * scale, y * scale};
}

bool Frame::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }
bool Frame::is_minimized() const { return window_ && (state_ & GDK_WINDOW_STATE_ICONIFIED); }
// Tells whether the widget is shown, so a minimized window still counts as visible.
bool Frame::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Frame::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool Frame::is_fullscreen() const { return window_ && (state_ & GDK_WINDOW_STATE_FULLSCREEN); }

std::vector<Monitor> Frame::monitors() const {
    std::vector<Monitor> result;
    // Works without a window too, through the default display. With no display at all the list is
    // empty.
    GdkDisplay* display =
        window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
    if (!display) return result;
    // May be null, in which case no monitor is marked as primary.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle area, work;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        // On X11 GDK gives the output's name (RandR) as the model.
        const char* model = gdk_monitor_get_model(monitor);
        // Each monitor is converted with its own scale, not the window's, so monitors with
        // different scales use different factors.
        Rect whole = to_physical(area, scale);
        result.push_back(Monitor{.position = whole.position,
                                 .size = whole.size,
                                 .scale_factor = static_cast<double>(scale),
                                 .name = model ? model : "",
                                 .work_area = to_physical(work, scale),
                                 .primary = monitor == primary});
    }
    return result;
}

void Frame::set_inner_size(Size physical) {
    if (!window_) return;
    int scale = static_cast<int>(scale_factor());
    // Rounds down to whole logical pixels: asking for 1401 at scale 2 sets 700, which inner_size()
    // then reads back as 1400.
    gtk_window_resize(window_, to_logical(physical.width, scale),
                      to_logical(physical.height, scale));
}

void Frame::set_outer_position(Position physical) {
    if (!window_) return;
    int scale = static_cast<int>(scale_factor());
    gtk_window_move(window_, to_logical(physical.x, scale), to_logical(physical.y, scale));
}

void Frame::set_decorations(bool decorated) {
    if (window_) gtk_window_set_decorated(window_, decorated);
}

void Frame::maximize() {
    // A request to the window manager, as are the fullscreen calls: the state changes only when it
    // answers, and a window-state-event then brings the news.
    if (window_) gtk_window_maximize(window_);
}

void Frame::set_fullscreen(bool fullscreen) {
    if (!window_) return;
    if (fullscreen) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
}

void Frame::show_and_focus() {
    // Also raises the window and restores it if it was minimized.
    if (window_) gtk_window_present(window_);
}

void Frame::close() {
    // Takes the same path as the close button: GTK sends a delete-event, so handle_delete() asks
    // the hooks first. destroy() skips that question.
    if (window_) gtk_window_close(window_);
}

void Frame::destroy() {
    // Runs handle_destroy() before it returns, and its hook may delete this frame. Callers must
    // not touch the frame afterwards.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// ---- what pages read ----

Position Frame::inner_position() const {
    GdkWindow* gdk = gdk_window_of(window_);
    if (!gdk) return {};
    int x = 0, y = 0;
    // The origin of the content on the screen, inside any frame the window manager draws.
    gdk_window_get_origin(gdk, &x, &y);
    int scale = static_cast<int>(scale_factor());
    return {x * scale, y * scale};
}

Size Frame::outer_size() const {
    GdkWindow* gdk = gdk_window_of(window_);
    if (!gdk) return {};
    GdkRectangle frame{};
    // Includes the window manager's frame, as far as GDK can learn it.
    gdk_window_get_frame_extents(gdk, &frame);
    int scale = static_cast<int>(scale_factor());
    return {to_physical(frame.width, scale), to_physical(frame.height, scale)};
}

WindowFlags Frame::flags() const {
    if (!window_) return {};
    GdkWindow* gdk = gdk_window_of(window_);
    // Asked of GDK directly rather than taken from state_; a window not yet realized counts as
    // having no state set.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    bool resizable = gtk_window_get_resizable(window_);
    // For always_on_top and skip_taskbar the window manager's own list decides. GDK's state and
    // GTK's hint step in only when that list can't be read, so a readable list without the entry
    // gives false even if the hint is set.
    return WindowFlags{
        .focused = static_cast<bool>(gtk_window_is_active(window_)),
        .resizable = resizable,
        .closable = static_cast<bool>(gtk_window_get_deletable(window_)),
        // GTK offers the window manager no maximizing for a window of fixed size, and nothing
        // here takes minimizing away.
        .maximizable = resizable,
        .minimizable = true,
        .enabled = static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(window_))),
        .always_on_top = window_manager_state(gdk, "_NET_WM_STATE_ABOVE")
                             .value_or((state & GDK_WINDOW_STATE_ABOVE) != 0),
        .on_all_workspaces = (state & GDK_WINDOW_STATE_STICKY) != 0,
        .skip_taskbar = window_manager_state(gdk, "_NET_WM_STATE_SKIP_TASKBAR")
                            .value_or(gtk_window_get_skip_taskbar_hint(window_)),
    };
}

Position Frame::cursor_position() const {
    GdkDisplay* display =
        window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // A display may have no seat or pointer device; the answer is then the origin.
    if (!pointer) return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Uses the scale of this window, or 1 without one: a pointer at 300, 200 with scale 2 is
    // reported as 600, 400.
    int scale = static_cast<int>(scale_factor());
    return {x * scale, y * scale};
}

void Frame::unmaximize() {
    if (window_) gtk_window_unmaximize(window_);
}

}  // namespace quarnel::host::gtk
