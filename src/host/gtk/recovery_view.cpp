#include "host/gtk/recovery_view.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <variant>

#include "host/gtk/load_failure.hpp"
#include "host/gtk/test_trace.hpp"

namespace quarnel::host::gtk {

namespace {

// A person chose Wait: asked again only after this many times the first wait still without an
// answer (2 s: 16 s).
constexpr int kAskAgainAfterWait = 8;
constexpr int kReloadResponse = 1;
constexpr int kWaitResponse = 2;

#ifdef QUARNEL_TEST_BUILD
// A positive whole number in the environment variable `name`.
std::optional<long> env_number(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    if (*end || number <= 0) return std::nullopt;
    return number;
}
#endif

}  // namespace

void register_built_in_scheme(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_no_access(security, kBuiltInScheme);
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kBuiltInScheme);
}

RecoveryView::Options RecoveryView::options_for(std::string app_name, std::string icon_png) {
    Options options{.page = {.app_name = std::move(app_name),
                             .icon_png = std::move(icon_png),
                             .times = {},
                             .probe_url = {}},
                    .hang_wait = std::chrono::milliseconds(2'000)};
#ifdef QUARNEL_TEST_BUILD
    // QUARNEL_TEST_RETRY_MS="<first>,<longest>", QUARNEL_TEST_HANG_MS="<wait>",
    // QUARNEL_TEST_OFFLINE_PROBE="<address the built-in page reports to>".
    if (const char* retry = std::getenv("QUARNEL_TEST_RETRY_MS"))
        options.page.times = core::retry_times_from_text(retry);
    if (auto hang = env_number("QUARNEL_TEST_HANG_MS"))
        options.hang_wait = std::chrono::milliseconds(*hang);
    if (const char* probe = std::getenv("QUARNEL_TEST_OFFLINE_PROBE"))
        options.page.probe_url = probe;
#endif
    return options;
}

RecoveryView::RecoveryView(GtkWindow* window, WebKitWebView* view, Options options,
                           std::function<GtkBox*()> bars,
                           std::function<void(const std::string&)> load)
    : window_(window),
      view_(view),
      options_(std::move(options)),
      bars_(std::move(bars)),
      load_(std::move(load)),
      network_(g_network_monitor_get_default()),
      core_(*this, options_.page) {
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                    gpointer self) -> gboolean {
                         return static_cast<RecoveryView*>(self)->load_failed(uri, error);
                     }),
                     this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer self) {
                         if (load == WEBKIT_LOAD_STARTED)
                             static_cast<RecoveryView*>(self)->load_asked_ = false;
                         if (load == WEBKIT_LOAD_COMMITTED)
                             static_cast<RecoveryView*>(self)->committed();
                         if (load == WEBKIT_LOAD_FINISHED)
                             static_cast<RecoveryView*>(self)->core_.load_ended();
                     }),
                     this);
    g_signal_connect(
        view_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            static_cast<RecoveryView*>(self)->process_ended(reason);
        }),
        this);
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<RecoveryView*>(self)->responsiveness_changed();
                     }),
                     this);
    // Monitors say it differently: netlink with network-changed, NetworkManager's only by
    // notifying its property.
    g_signal_connect(network_, "network-changed",
                     G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
                         static_cast<RecoveryView*>(self)->core_.network_changed(available);
                     }),
                     this);
    g_signal_connect(network_, "notify::network-available",
                     G_CALLBACK(+[](GNetworkMonitor* monitor, GParamSpec*, gpointer self) {
                         static_cast<RecoveryView*>(self)->core_.network_changed(
                             g_network_monitor_get_network_available(monitor));
                     }),
                     this);
}

RecoveryView::~RecoveryView() {
    if (hang_bar_) g_signal_handlers_disconnect_by_data(hang_bar_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(network_, this);
    stop_timer(Timer::Retry);
    if (hang_source_) g_source_remove(hang_source_);
}

// ---- the window core's platform ----

std::string RecoveryView::title() const {
    const char* title = gtk_window_get_title(window_);
    return title ? title : "";
}

void RecoveryView::set_title(const std::string& title) {
    gtk_window_set_title(window_, title.c_str());
}

void RecoveryView::load(const std::string& address) {
    load_asked_ = true;
    load_(address);
}

void RecoveryView::show_built_in(const core::PageRecovery::Show& page) {
    hide_hang_bar();
    built_in_loading_ = true;
    load_asked_ = true;
    // In place of the failed address: it stays the window's address (and what a reload loads),
    // while the document's own address is the built-in page's.
    webkit_web_view_load_alternate_html(view_, page.html.c_str(), page.failed_url.c_str(),
                                        kBuiltInPageAddress);
}

bool RecoveryView::loading() const { return load_asked_ || webkit_web_view_is_loading(view_); }

void RecoveryView::start_timer(Timer timer, std::chrono::milliseconds wait) {
    stop_timer(timer);
    retry_source_ = g_timeout_add(
        static_cast<guint>(wait.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<RecoveryView*>(data);
            self->retry_source_ = 0;
            self->core_.timer_due(Timer::Retry);
            return G_SOURCE_REMOVE;
        },
        this);
}

void RecoveryView::stop_timer(Timer) {
    if (retry_source_) g_source_remove(std::exchange(retry_source_, 0));
}

// The inspector needs the developer extras; they are on only once the page asks, so its
// context menu offers no "Inspect Element" before that.
void RecoveryView::set_devtools_enabled(bool enabled) {
    if (!enabled) {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
        if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    }
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_),
                                                enabled ? TRUE : FALSE);
}

void RecoveryView::trace(std::string_view line) { test_trace(line); }

// ---- what WebKit says ----

bool RecoveryView::load_failed(const char* uri, const GError* error) {
    if (core_.load_failed(uri ? uri : "", load_failure_of(error),
                          g_network_monitor_get_network_available(network_)))
        return true;
    test_trace(std::string("load-failed ") + (error ? g_quark_to_string(error->domain) : "(none)") +
               " " + std::to_string(error ? error->code : 0));
    return false;  // WebKit's own handling
}

void RecoveryView::committed() {
    const bool built_in = std::exchange(built_in_loading_, false);
    {
        WebKitWebResource* main = webkit_web_view_get_main_resource(view_);
        const char* uri = webkit_web_view_get_uri(view_);
        const char* resource = main ? webkit_web_resource_get_uri(main) : nullptr;
        test_trace(std::string("committed ") + (built_in ? "built-in " : "") + (uri ? uri : "-") +
                   " " + (resource ? resource : "-"));
    }
    core_.document_committed(built_in);
}

// ---- a web process that ended ----

void RecoveryView::process_ended(WebKitWebProcessTerminationReason reason) {
    hide_hang_bar();
    if (hang_source_) g_source_remove(std::exchange(hang_source_, 0));
    const char* uri = webkit_web_view_get_uri(view_);
    std::string address = uri ? uri : "";
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        if (std::exchange(reload_after_stop_, false)) {
            test_trace("retry " + address);
            load(address);
        }
        return;
    }
    core_.process_gone(address);
}

// ---- a page that stopped answering ----

void RecoveryView::responsiveness_changed() {
    if (webkit_web_view_get_is_web_process_responsive(view_)) {
        if (hang_source_) g_source_remove(std::exchange(hang_source_, 0));
        hide_hang_bar();
        return;
    }
    if (!hang_source_ && !hang_bar_) arm_hang(options_.hang_wait);
}

void RecoveryView::arm_hang(std::chrono::milliseconds wait) {
    hang_source_ = g_timeout_add(
        static_cast<guint>(wait.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<RecoveryView*>(data);
            self->hang_source_ = 0;
            if (!webkit_web_view_get_is_web_process_responsive(self->view_)) self->show_hang_bar();
            return G_SOURCE_REMOVE;
        },
        this);
}

void RecoveryView::show_hang_bar() {
    if (hang_bar_) return;
    GtkBox* box = bars_();
    if (!box) return;
    const auto words = core::hang_bar_words(options_.page.app_name);
    hang_bar_ = gtk_info_bar_new_with_buttons(words.reload.c_str(), kReloadResponse,
                                              words.wait.c_str(), kWaitResponse, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(hang_bar_), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new(words.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(hang_bar_))), label);
    g_signal_connect(hang_bar_, "response",
                     G_CALLBACK(+[](GtkInfoBar*, int response, gpointer self) {
                         static_cast<RecoveryView*>(self)->hang_answer(response);
                     }),
                     this);
    gtk_box_pack_start(box, hang_bar_, FALSE, FALSE, 0);
    gtk_widget_show_all(hang_bar_);
    test_trace("hang-bar shown");
}

void RecoveryView::hide_hang_bar() {
    if (!hang_bar_) return;
    g_signal_handlers_disconnect_by_data(hang_bar_, this);
    gtk_widget_destroy(std::exchange(hang_bar_, nullptr));
    test_trace("hang-bar hidden");
}

void RecoveryView::hang_answer(int response) {
    hide_hang_bar();
    if (response == kReloadResponse) {
        // A busy page can't take a reload: its process goes, and the address loads in a new one.
        test_trace("hang-bar reload");
        reload_after_stop_ = true;
        webkit_web_view_terminate_web_process(view_);
    } else if (response == kWaitResponse && !webkit_web_view_get_is_web_process_responsive(view_)) {
        arm_hang(options_.hang_wait * kAskAgainAfterWait);
    }
}

}  // namespace quarnel::host::gtk
