#include "host/gtk/web_window.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "host/gtk/browser_behaviour.hpp"
#include "host/gtk/main_thread.hpp"
#include "host/gtk/page_scripts.hpp"
#include "host/gtk/test_certificate.hpp"
#include "host/gtk/test_trace.hpp"
#include "host/gtk/theme.hpp"
#include "host/page_call.hpp"

namespace quarnel::host::gtk {

namespace {

// A top-frame script run at document start, in the named world or (nullptr) the page's own.
using UserScriptPtr = std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)>;

// The window's icon for the built-in page when the app has none of its own, as PNG: the largest
// of the default icons.
std::string icon_png() {
    GList* icons = gtk_window_get_default_icon_list();
    GdkPixbuf* largest = nullptr;
    for (GList* item = icons; item; item = item->next) {
        auto* pixbuf = GDK_PIXBUF(item->data);
        if (!largest || gdk_pixbuf_get_width(pixbuf) > gdk_pixbuf_get_width(largest))
            largest = pixbuf;
    }
    std::string png;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (largest && gdk_pixbuf_save_to_buffer(largest, &buffer, &size, "png", nullptr, nullptr))
        png.assign(buffer, size);
    g_free(buffer);
    g_list_free(icons);
    return png;
}

// Never in the built-in page: it gets no bridge.
UserScriptPtr user_script(const std::string& source, const char* world) {
    constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    static const gchar* const blocked[] = {kBuiltInPattern, nullptr};
    if (!world) {
        return UserScriptPtr(webkit_user_script_new(source.c_str(), frames, time, nullptr, blocked),
                             webkit_user_script_unref);
    }
    return UserScriptPtr(
        webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, blocked),
        webkit_user_script_unref);
}

// Undo GTK's scaling: the window-state file keeps physical pixels.
std::uint32_t to_physical(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}
int to_logical(std::int64_t physical, int scale) {
    return static_cast<int>(std::floor(static_cast<double>(physical) / std::max(1, scale)));
}

}  // namespace

WebWindow::WebWindow(std::string label, BackendEvents& events, std::string extra_ca_file)
    : label_(std::move(label)), events_(events), extra_ca_file_(std::move(extra_ca_file)) {}

WebWindow::~WebWindow() {
    if (queue_) queue_->close();
    recovery_.reset();
    find_bar_.reset();
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (view_) {
            g_signal_handlers_disconnect_by_data(view_, this);
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_),
                                                 this);
        }
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

Expected<std::shared_ptr<WebWindow>, std::string> WebWindow::create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events) {
    // Whoever lets go last (a worker that looked the window up, say), GTK sees it go on its
    // own thread.
    std::shared_ptr<WebWindow> self =
        owned_by_main_thread(new WebWindow(settings.label, events, web.extra_ca_file));
    // Never run inline: a push from the UI thread may come from inside the engine's handlers.
    self->queue_ = core::UiQueue::create([weak = std::weak_ptr<WebWindow>(self)] {
        run_on_main([weak] {
            if (auto window = weak.lock()) window->queue_->run();
        });
    });
    self->channel_ = std::make_unique<core::PageChannel>(settings.label, self->queue_, events);

    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            manager.get(), kBridgeHandler, kBridgeWorld)) {
        return unexpected(std::string("the web engine refused the page bridge's message handler"));
    }
    webkit_user_content_manager_add_script(manager.get(),
                                           user_script(relay_script(), kBridgeWorld).get());
    webkit_user_content_manager_add_script(
        manager.get(), user_script(internals_script(page_transport()), nullptr).get());
    for (const auto& script : settings.main_frame_scripts) {
        webkit_user_content_manager_add_script(manager.get(), user_script(script, nullptr).get());
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web.context,
                                              "user-content-manager", manager.get(), nullptr));
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    self->window_ = window;
    self->view_ = view;
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.inner_width)),
                                static_cast<int>(std::lround(settings.inner_height)));
    if (settings.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(settings.min_inner_size->first));
        geometry.min_height = static_cast<int>(std::lround(settings.min_inner_size->second));
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window, settings.resizable);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    self->connect_signals(manager.get());
    attach_browser_behaviour(window, view, web.context, web.own_origins, self->queue_);
    trace_context_menus(view);
    const char* app_name = g_get_application_name();
    std::weak_ptr<WebWindow> weak = self;
    self->recovery_ = std::make_unique<RecoveryView>(
        window, view,
        RecoveryView::options_for(app_name ? app_name : settings.title,
                                  web.icon_png.empty() ? icon_png() : web.icon_png),
        [weak]() -> GtkBox* {
            auto window = weak.lock();
            return window ? window->content_box() : nullptr;
        },
        [window](const std::string& address) { load_own_address(window, address); });

    load_own_address(window, settings.url.href());
    // The toplevel is mapped by the host once its plug-ins have placed it, so nobody sees
    // it jump from the system's position to a restored one.
    gtk_widget_show(GTK_WIDGET(view));
    return self;
}

void WebWindow::connect_signals(WebKitUserContentManager* manager) {
    std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(manager, signal.c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                         static_cast<WebWindow*>(self)->handle_page_message(value, reply);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view_, "load-failed-with-tls-errors",
                     G_CALLBACK(+[](WebKitWebView*, const char* uri, GTlsCertificate* certificate,
                                    GTlsCertificateFlags, gpointer self) -> gboolean {
                         return static_cast<WebWindow*>(self)->handle_tls_error(uri, certificate);
                     }),
                     this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer self) {
                         if (load == WEBKIT_LOAD_COMMITTED)
                             static_cast<WebWindow*>(self)->handle_commit();
                     }),
                     this);
    for (const char* signal : {"focus-in-event", "focus-out-event"}) {
        g_signal_connect(
            window_, signal,
            G_CALLBACK(+[](GtkWidget*, GdkEventFocus* event, gpointer raw) -> gboolean {
                auto* self = static_cast<WebWindow*>(raw);
                self->events_.on_window_event(*self,
                                              WindowEvent{event->in ? WindowEvent::Kind::Focused
                                                                    : WindowEvent::Kind::Unfocused,
                                                          {},
                                                          {}});
                return FALSE;
            }),
            this);
    }
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         return static_cast<WebWindow*>(self)->handle_key(event);
                     }),
                     this);
    g_signal_connect(view_, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                         return static_cast<WebWindow*>(self)->handle_button(event);
                     }),
                     this);
    g_signal_connect(window_, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<WebWindow*>(self)->schedule_geometry_report(false);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "map-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<WebWindow*>(self)->mapped_ = true;
                         static_cast<WebWindow*>(self)->schedule_geometry_report(false);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(
        window_, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer self) -> gboolean {
            static_cast<WebWindow*>(self)->state_ = event->new_window_state;
            static_cast<WebWindow*>(self)->schedule_geometry_report(true);
            return FALSE;
        }),
        this);
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer raw) -> gboolean {
                         auto* self = static_cast<WebWindow*>(raw);
                         // Asked again while the page hears of the first: the same close.
                         if (self->closing_) return TRUE;
                         self->closing_ = true;
                         self->events_.on_window_event(
                             *self, WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
                         self->close_after_page_heard();
                         return TRUE;  // destroyed once the page has heard
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<WebWindow*>(self)->handle_destroy();
                     }),
                     this);
}

namespace {

// The reply handle of one message and the context the answer is made in, let go of on the UI
// thread whichever thread drops the last copy of the responder.
struct ReplyTarget {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
    ~ReplyTarget() { webkit_script_message_reply_unref(reply); }
};

}  // namespace

void WebWindow::handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    std::shared_ptr<ReplyTarget> target = owned_by_main_thread(new ReplyTarget{
        webkit_script_message_reply_ref(reply), GObjectPtr<JSCContext>(static_cast<JSCContext*>(
                                                    g_object_ref(jsc_value_get_context(value))))});

    // The relay sends "<origin>\n<href>\n<message>"; as bytes, so that a NUL inside can't cut
    // it short.
    std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(jsc_value_to_string_as_bytes(value),
                                                            g_bytes_unref);
    gsize size = 0;
    const char* data =
        bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    std::string_view raw = data ? std::string_view(data, size) : std::string_view();
    auto take_line = [&raw]() {
        auto newline = raw.find('\n');
        auto line = newline == raw.npos ? std::string_view() : raw.substr(0, newline);
        raw.remove_prefix(newline == raw.npos ? 0 : newline + 1);
        return line;
    };
    std::string_view origin = take_line();
    std::string_view href = take_line();
    if (origin != last_origin_ || href != last_href_) {
        last_page_url_ = calling_page_url(origin, href);
        last_origin_.assign(origin);
        last_href_.assign(href);
    }
    // The message arrives over the document's own connection: it is the current document's.
    // An opaque origin (a sandboxed document) is any other page, whatever its address.
    (void)channel_->receive(core::PageMessage{
        .text = raw,
        .page_url = last_page_url_,
        .generation = queue_->generation(),
        .send =
            [target](std::string text) {
                GObjectPtr<JSCValue> answer(
                    jsc_value_new_string(target->context.get(), text.c_str()));
                webkit_script_message_reply_return_value(target->reply, answer.get());
            },
    });
}

// Before the host hears of it: what the old document was sent is dropped from here on, and
// whatever the host sends in answer is for the new one.
void WebWindow::handle_commit() {
    queue_->begin_page();
    events_.on_window_event(*this, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
}

bool WebWindow::handle_tls_error(const char* failing_uri, GTlsCertificate* certificate) {
    return accept_test_certificate(view_, extra_ca_file_, failing_uri, certificate);
}

// X delivers a maximize as a configure and a state change in either order. Reporting once
// the pending events are handled (idle priority) shows listeners the two together; a state
// change alone is reported as a resize to the unchanged size.
void WebWindow::schedule_geometry_report(bool state_changed) {
    geometry_state_changed_ = geometry_state_changed_ || state_changed;
    if (geometry_report_scheduled_) return;
    geometry_report_scheduled_ = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<WebWindow>*>(data)->lock())
                self->handle_configure();
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WebWindow>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<WebWindow>*>(data); });
}

void WebWindow::handle_configure() {
    geometry_report_scheduled_ = false;
    const bool state_changed = std::exchange(geometry_state_changed_, false);
    // Until the window manager has framed and mapped the window, its frame position can't be
    // read consistently.
    if (!window_ || !mapped_) return;
    for (const auto& event : geometry_.update(outer_position(), inner_size(), state_changed)) {
        events_.on_window_event(*this, event);
        if (!window_) return;  // a listener closed it
    }
}

void WebWindow::handle_destroy() {
    auto keep_alive = shared_from_this();  // the host may drop its reference below
    queue_->close();
    recovery_.reset();
    find_bar_.reset();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_)
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    window_ = nullptr;
    view_ = nullptr;
    events_.on_window_event(*this, WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
}

// For the document shown now: a script handed over just before a navigation must not run in
// the next page.
namespace {
// How long a closing window waits for its page to hear of the close.
constexpr guint kCloseWaitMs = 2000;

using WeakWindow = std::weak_ptr<WebWindow>;
}  // namespace

// The events the close queued go to the page first; WebKit runs scripts in order, so the
// answer to an empty script after them says they ran. A page that doesn't answer in time
// doesn't keep the window.
void WebWindow::close_after_page_heard() {
    queue_->run();
    if (!view_) {
        destroy_window();
        return;
    }
    static constexpr char kBarrier[] = "void 0";
    webkit_web_view_evaluate_javascript(
        view_, kBarrier, static_cast<gssize>(sizeof kBarrier - 1), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WeakWindow> weak(static_cast<WeakWindow*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                             result, &error))
                g_object_unref(value);
            if (error) g_error_free(error);
            if (auto self = weak->lock()) self->destroy_window();
        },
        new WeakWindow(weak_from_this()));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kCloseWaitMs,
        [](gpointer data) -> gboolean {
            if (auto self = static_cast<WeakWindow*>(data)->lock()) self->destroy_window();
            return G_SOURCE_REMOVE;
        },
        new WeakWindow(weak_from_this()),
        [](gpointer data) { delete static_cast<WeakWindow*>(data); });
}

void WebWindow::destroy_window() {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::eval(std::string script) {
    queue_->push_for(queue_->generation(), [this, script = std::move(script)] {
        if (!view_) return;
        webkit_web_view_evaluate_javascript(view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    });
}

std::string WebWindow::title() const { return window_ ? gtk_window_get_title(window_) : ""; }

std::string WebWindow::current_url() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

double WebWindow::scale_factor() const {
    return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
}

Size WebWindow::inner_size() const {
    if (!window_) return {};
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    int scale = static_cast<int>(scale_factor());
    return {to_physical(width, scale), to_physical(height, scale)};
}

Position WebWindow::outer_position() const {
    if (!window_) return {};
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    int scale = static_cast<int>(scale_factor());
    return {x * scale, y * scale};
}

bool WebWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }
bool WebWindow::is_minimized() const { return window_ && (state_ & GDK_WINDOW_STATE_ICONIFIED); }
bool WebWindow::is_visible() const {
    return window_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}
bool WebWindow::is_decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool WebWindow::is_fullscreen() const { return window_ && (state_ & GDK_WINDOW_STATE_FULLSCREEN); }

std::vector<Monitor> WebWindow::monitors() const {
    std::vector<Monitor> result;
    GdkDisplay* display =
        window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
    if (!display) return result;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        int scale = gdk_monitor_get_scale_factor(monitor);
        auto physical = [scale](const GdkRectangle& r) {
            return Rect{{r.x * scale, r.y * scale},
                        {to_physical(r.width, scale), to_physical(r.height, scale)}};
        };
        GdkRectangle area, work;
        gdk_monitor_get_geometry(monitor, &area);
        gdk_monitor_get_workarea(monitor, &work);
        // On X11 GDK gives the output's name (RandR) as the model.
        const char* model = gdk_monitor_get_model(monitor);
        Rect whole = physical(area);
        result.push_back(Monitor{.position = whole.position,
                                 .size = whole.size,
                                 .scale_factor = static_cast<double>(scale),
                                 .name = model ? model : "",
                                 .work_area = physical(work),
                                 .primary = monitor == primary});
    }
    return result;
}

void WebWindow::set_inner_size(Size physical) {
    if (!window_) return;
    int scale = static_cast<int>(scale_factor());
    gtk_window_resize(window_, to_logical(physical.width, scale),
                      to_logical(physical.height, scale));
}

void WebWindow::set_outer_position(Position physical) {
    if (!window_) return;
    int scale = static_cast<int>(scale_factor());
    gtk_window_move(window_, to_logical(physical.x, scale), to_logical(physical.y, scale));
}

void WebWindow::set_decorations(bool decorated) {
    if (window_) gtk_window_set_decorated(window_, decorated);
}
void WebWindow::maximize() {
    if (window_) gtk_window_maximize(window_);
}
void WebWindow::set_fullscreen(bool fullscreen) {
    if (!window_) return;
    if (fullscreen) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
}
void WebWindow::show_and_focus() {
    if (window_) gtk_window_present(window_);
}
void WebWindow::close() {
    if (window_) gtk_window_close(window_);
}

}  // namespace quarnel::host::gtk

// ---- what pages read ----

namespace quarnel::host::gtk {

namespace {
GdkWindow* gdk_window_of(GtkWindow* window) {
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
    std::unique_ptr<guchar, decltype(&g_free)> owned(data, g_free);
    // X11 atoms arrive as GdkAtoms.
    const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
    GdkAtom wanted = gdk_atom_intern(state, FALSE);
    for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof(GdkAtom); ++i) {
        if (atoms[i] == wanted) return true;
    }
    return false;
}
}  // namespace

Position WebWindow::inner_position() const {
    GdkWindow* gdk = gdk_window_of(window_);
    if (!gdk) return {};
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    int scale = static_cast<int>(scale_factor());
    return {x * scale, y * scale};
}

Size WebWindow::outer_size() const {
    GdkWindow* gdk = gdk_window_of(window_);
    if (!gdk) return {};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    int scale = static_cast<int>(scale_factor());
    return {to_physical(frame.width, scale), to_physical(frame.height, scale)};
}

WindowFlags WebWindow::flags() const {
    if (!window_) return {};
    GdkWindow* gdk = gdk_window_of(window_);
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    bool resizable = gtk_window_get_resizable(window_);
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

Theme WebWindow::theme() const {
    GtkSettings* settings =
        window_ ? gtk_widget_get_settings(GTK_WIDGET(window_)) : gtk_settings_get_default();
    if (!settings) return Theme::Light;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    std::unique_ptr<gchar, decltype(&g_free)> owned(name, g_free);
    return theme_from_settings(name ? name : "", prefer_dark);
}

Position WebWindow::cursor_position() const {
    GdkDisplay* display =
        window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    int scale = static_cast<int>(scale_factor());
    return {x * scale, y * scale};
}

void WebWindow::unmaximize() {
    if (window_) gtk_window_unmaximize(window_);
}

Rect WebWindow::web_view_bounds() const {
    if (!window_ || !view_) return {};
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), GTK_WIDGET(window_), 0, 0, &x, &y);
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
    int scale = static_cast<int>(scale_factor());
    return {{x * scale, y * scale},
            {to_physical(allocation.width, scale), to_physical(allocation.height, scale)}};
}

void WebWindow::toggle_devtools() {
    if (!view_ || !recovery_) return;
    recovery_->core().devtools_asked();
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    // The inspector has a web view of its own exactly while it is open.
    if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
}

}  // namespace quarnel::host::gtk
