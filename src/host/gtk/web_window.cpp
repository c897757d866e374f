#include "host/gtk/web_window.hpp"

#include <array>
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

// How long the page may not answer before the bar offers Reload.
constexpr std::chrono::milliseconds kHangWait{2'000};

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

}  // namespace

// What the window core asks of a GTK window.
class WebWindow::CorePlatform final : public core::WindowPlatform {
  public:
    explicit CorePlatform(WebWindow& window) : window_(window) {}
    ~CorePlatform() override {
        for (guint source : timers_)
            if (source) g_source_remove(source);
    }

    std::string title() const override { return window_.frame_ ? window_.frame_->title() : ""; }
    void set_title(const std::string& title) override {
        if (GtkWindow* window = window_.frame_ ? window_.frame_->window() : nullptr)
            gtk_window_set_title(window, title.c_str());
    }
    bool load(const std::string& address) override {
        if (!window_.view_) return false;
        webkit_web_view_load_uri(window_.view_, address.c_str());
        return true;
    }
    bool show_built_in(const core::PageRecovery::Show& page) override {
        return window_.recovery_ && window_.recovery_->show_built_in(page);
    }
    void start_timer(Timer timer, std::chrono::milliseconds wait) override {
        stop_timer(timer);
        auto* due = new Due{this, timer};
        timers_[slot(timer)] = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
            [](gpointer data) -> gboolean {
                auto* due = static_cast<Due*>(data);
                due->platform->timers_[slot(due->timer)] = 0;
                if (due->platform->window_.core_) due->platform->window_.core_->timer_due(due->timer);
                return G_SOURCE_REMOVE;
            },
            due, [](gpointer data) { delete static_cast<Due*>(data); });
    }
    void stop_timer(Timer timer) override {
        if (guint& source = timers_[slot(timer)]) g_source_remove(std::exchange(source, 0));
    }
    // The inspector needs the developer extras; they are on only once the page asks, so its
    // context menu offers no "Inspect Element" before that.
    void set_devtools_enabled(bool enabled) override {
        WebKitWebView* view = window_.view_;
        if (!view) return;
        if (!enabled) {
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
            if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
        }
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view),
                                                    enabled ? TRUE : FALSE);
    }
    void run_script(const std::string& script) override {
        if (!window_.view_) return;
        webkit_web_view_evaluate_javascript(window_.view_, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    // WebKit runs scripts in order.
    bool after_page_scripts(std::function<void()> done) override {
        if (!window_.view_) return false;
        static constexpr char kBarrier[] = "void 0";
        webkit_web_view_evaluate_javascript(
            window_.view_, kBarrier, static_cast<gssize>(sizeof kBarrier - 1), nullptr, nullptr,
            nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> done(
                    static_cast<std::function<void()>*>(data));
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(view), result, &error))
                    g_object_unref(value);
                if (error) g_error_free(error);
                (*done)();
            },
            new std::function<void()>(std::move(done)));
        return true;
    }
    void destroy() override {
        if (window_.frame_) window_.frame_->destroy();
    }
    void release() override { window_.release_view(); }
    void trace(std::string_view line) override { test_trace(line); }

  private:
    struct Due {
        CorePlatform* platform;
        Timer timer;
    };
    static std::size_t slot(Timer timer) { return static_cast<std::size_t>(timer); }

    WebWindow& window_;
    std::array<guint, kTimers> timers_{};
};

WebWindow::WebWindow(std::string label, BackendEvents& events, std::string extra_ca_file)
    : label_(std::move(label)), events_(events), extra_ca_file_(std::move(extra_ca_file)) {}

WebWindow::~WebWindow() {
    release_view();
    frame_.reset();  // the window and the web view in it go before the menus
    core_.reset();
}

// Everything attached to the web view, which GTK destroys with the window.
void WebWindow::release_view() {
    recovery_.reset();
    find_bar_.reset();
    // Still there while GTK destroys it; what the behaviour holds of the core must not outlast
    // this window.
    if (behaviour_window_) detach_browser_behaviour(std::exchange(behaviour_window_, nullptr));
    if (view_) {
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
        g_signal_handlers_disconnect_by_data(view_, this);
    }
    view_ = nullptr;
}

Expected<std::shared_ptr<WebWindow>, std::string> WebWindow::create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events) {
    // Whoever lets go last (a worker that looked the window up, say), GTK sees it go on its
    // own thread.
    std::shared_ptr<WebWindow> self =
        owned_by_main_thread(new WebWindow(settings.label, events, web.extra_ca_file));
    const char* app_name = g_get_application_name();
    const auto test = core::window_test_settings();
    self->core_platform_ = std::make_unique<CorePlatform>(*self);
    self->core_ = std::make_unique<core::WindowCore>(
        *self->core_platform_,
        core::WindowCore::Setup{
            .window = *self,
            .events = events,
            // Never run inline: a push from the UI thread may come from inside the engine's
            // handlers.
            .wake =
                [weak = std::weak_ptr<WebWindow>(self)] {
                    run_on_main([weak] {
                        if (auto window = weak.lock(); window && window->core_)
                            window->core_->run_tasks();
                    });
                },
            .recovery = core::recovery_settings(app_name ? app_name : settings.title,
                                                web.icon_png.empty() ? icon_png() : web.icon_png,
                                                test),
            .own_origins = web.own_origins,
            .open_externally = open_externally,
        });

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
    self->frame_ = Frame::create(FrameSettings{.title = settings.title,
                                               .inner_width = settings.inner_width,
                                               .inner_height = settings.inner_height,
                                               .min_inner_size = settings.min_inner_size,
                                               .resizable = settings.resizable},
                                 self->frame_hooks());
    GtkWindow* window = self->frame_->window();
    self->view_ = view;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    self->connect_signals(manager.get());
    attach_browser_behaviour(window, view, web.context, web.own_origins, *self->core_);
    self->behaviour_window_ = window;
    trace_context_menus(view);
    std::weak_ptr<WebWindow> weak = self;
    self->recovery_ = std::make_unique<RecoveryView>(
        view, *self->core_, app_name ? app_name : settings.title,
        test.hang_wait.value_or(kHangWait), [weak]() -> GtkBox* {
            auto window = weak.lock();
            return window ? window->content_box() : nullptr;
        });

    self->core_->load(settings.url.href());
    // The toplevel is mapped by the host once its plug-ins have placed it, so nobody sees
    // it jump from the system's position to a restored one.
    gtk_widget_show(GTK_WIDGET(view));
    return self;
}

// The frame lives no longer than this window, so its hooks may hold a plain pointer.
FrameHooks WebWindow::frame_hooks() {
    return FrameHooks{
        .event =
            [this](const WindowEvent& event) {
                auto keep_alive = shared_from_this();  // the host may drop its reference
                core_->frame_event(event);
            },
        .geometry =
            [this](bool state_changed) {
                auto keep_alive = shared_from_this();  // the host may drop its reference
                core_->geometry_changed(state_changed);
            },
        .key_press = [this](GdkEventKey* event) { return handle_key(event); },
        .close_now = [this] { return core_->close_requested(); },
    };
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
    g_signal_connect(view_, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
                         return static_cast<WebWindow*>(self)->handle_button(event);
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
    (void)core_->page_message(raw, last_page_url_, [target](std::string text) {
        GObjectPtr<JSCValue> answer(jsc_value_new_string(target->context.get(), text.c_str()));
        webkit_script_message_reply_return_value(target->reply, answer.get());
    });
}

bool WebWindow::handle_tls_error(const char* failing_uri, GTlsCertificate* certificate) {
    const bool accepted = accept_test_certificate(view_, extra_ca_file_, failing_uri, certificate);
    if (test_tracing()) {
        test_trace(std::string("tls-error ") + (accepted ? "accepted " : "refused ") +
                   (failing_uri ? failing_uri : "-"));
    }
    return accepted;
}

void WebWindow::eval(std::string script) { core_->eval(std::move(script)); }

std::string WebWindow::current_url() const {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

// ---- what pages read ----

Theme WebWindow::theme() const {
    GtkWindow* window = frame_->window();
    GtkSettings* settings =
        window ? gtk_widget_get_settings(GTK_WIDGET(window)) : gtk_settings_get_default();
    if (!settings) return Theme::Light;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    std::unique_ptr<gchar, decltype(&g_free)> owned(name, g_free);
    return theme_from_settings(name ? name : "", prefer_dark);
}

Rect WebWindow::web_view_bounds() const {
    GtkWindow* window = frame_->window();
    if (!window || !view_) return {};
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), GTK_WIDGET(window), 0, 0, &x, &y);
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
    return to_physical(GdkRectangle{x, y, allocation.width, allocation.height},
                       static_cast<int>(scale_factor()));
}

void WebWindow::toggle_devtools() {
    if (!view_) return;
    core_->devtools_asked();
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
    // The inspector has a web view of its own exactly while it is open.
    if (webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
}

}  // namespace quarnel::host::gtk
