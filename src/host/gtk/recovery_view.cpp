/*
 * Passes signals from the web view and the network monitor to the window core, and handles an
 * unresponsive page itself. A commit is reported as the built-in page's only when show_built_in()
 * set a flag that the commit then takes back. For a hang, loss of responsiveness arms a timer, the
 * timer shows a bar, and the answer either ends the web process and loads its address again or
 * arms a longer timer. The timer and the bar never exist at the same time, and each path that ends
 * a hang clears whichever is there.
 */
#include "host/gtk/recovery_view.hpp"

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
// Positive, because GTK's own predefined response ids are negative, so the two can't be confused
// in hang_answer().
constexpr int kReloadResponse = 1;
constexpr int kWaitResponse = 2;


}  // namespace

void register_built_in_scheme(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_no_access(security, kBuiltInScheme);
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kBuiltInScheme);
}

// Each handler gets this object as a raw pointer, which is also the key the destructor disconnects
// by. Both monitor signals are connected, so one change may reach core_.network_changed() twice.
// The state at construction isn't reported; load_failed() asks the monitor afresh.
RecoveryView::RecoveryView(WebKitWebView* view, core::WindowCore& core, std::string app_name,
                           std::chrono::milliseconds hang_wait, std::function<GtkBox*()> bars)
    : view_(view),
      core_(core),
      app_name_(std::move(app_name)),
      bars_(std::move(bars)),
      hang_wait_(hang_wait),
      network_(g_network_monitor_get_default()) {
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                    gpointer self) -> gboolean {
                         // TRUE tells WebKit that the failure is handled, which keeps its stock
                         // error page away.
                         return static_cast<RecoveryView*>(self)->load_failed(uri, error);
                     }),
                     this);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer self) {
                         static_cast<RecoveryView*>(self)->load_changed(load);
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

// The view, the monitor and a bar still in its box can outlive this object, and a pending timer
// holds a raw pointer to it, so every route back here is cut. The bar itself stays with its box.
RecoveryView::~RecoveryView() {
    if (hang_bar_) g_signal_handlers_disconnect_by_data(hang_bar_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(network_, this);
    if (hang_source_) g_source_remove(hang_source_);
}

bool RecoveryView::show_built_in(const core::PageRecovery::Show& page) {
    hide_hang_bar();
    // Set before the load starts, so that the commit finds it whenever it arrives.
    built_in_loading_ = true;
    // In place of the failed address: it stays the window's address (and what a reload loads),
    // while the document's own address is the built-in page's.
    webkit_web_view_load_alternate_html(view_, page.html.c_str(), page.failed_url.c_str(),
                                        kBuiltInPageAddress);
    return true;
}

// ---- what WebKit says ----

bool RecoveryView::load_failed(const char* uri, const GError* error) {
    // A missing error is traced as "(none) 0" and a missing address as "-", so the line keeps its
    // four fields.
    if (test_tracing()) {
        test_trace(std::string("load-failed ") +
                   (error ? g_quark_to_string(error->domain) : "(none)") + " " +
                   std::to_string(error ? error->code : 0) + " " + (uri ? uri : "-"));
    }
    // WebKit's own handling when the core doesn't show the built-in page.
    return core_.load_failed(uri ? uri : "", load_failure_of(error),
                             g_network_monitor_get_network_available(network_));
}

void RecoveryView::load_changed(WebKitLoadEvent load) {
    switch (load) {
        case WEBKIT_LOAD_STARTED:
            core_.load_started();
            break;
        case WEBKIT_LOAD_COMMITTED: {
            // Reading the flag also resets it, so one show_built_in() marks one commit; the next
            // page to commit counts as the app's again.
            const bool built_in = std::exchange(built_in_loading_, false);
            if (test_tracing()) {
                WebKitWebResource* main = webkit_web_view_get_main_resource(view_);
                const char* uri = webkit_web_view_get_uri(view_);
                const char* resource = main ? webkit_web_resource_get_uri(main) : nullptr;
                test_trace(std::string("committed ") + (built_in ? "built-in " : "") +
                           (uri ? uri : "-") + " " + (resource ? resource : "-"));
            }
            core_.document_committed(built_in ? core::WindowCore::Document::BuiltIn
                                              : core::WindowCore::Document::App);
            break;
        }
        // WebKit also ends a failed load with this event, so load_ended() doesn't mean that the
        // load succeeded.
        case WEBKIT_LOAD_FINISHED:
            core_.load_ended();
            break;
        default:
            break;
    }
}

// ---- a web process that ended ----

void RecoveryView::process_ended(WebKitWebProcessTerminationReason reason) {
    // The bar and the timer concern the process that just ended; left alone, they would ask about
    // a page that is gone.
    hide_hang_bar();
    if (hang_source_) g_source_remove(std::exchange(hang_source_, 0));
    const char* uri = webkit_web_view_get_uri(view_);
    // Copied, because the string belongs to the view and the load below changes the view's
    // address.
    std::string address = uri ? uri : "";
    // This reason means webkit_web_view_terminate_web_process() was called, as hang_answer() does
    // for Reload. Such an end is not passed to the core as a lost process; it leads to a load only
    // when the flag is set, and the flag is cleared so that one answer gives one load.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        if (std::exchange(reload_after_stop_, false)) {
            test_trace("retry " + address);
            core_.load(address);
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
    // A repeated notification neither restarts a running wait nor starts a new one behind a bar
    // that is already up.
    if (!hang_source_ && !hang_bar_) arm_hang(hang_wait_);
}

// Overwrites hang_source_, so callers must make sure that no timer is pending, or its id would be
// lost and it could not be cancelled.
void RecoveryView::arm_hang(std::chrono::milliseconds wait) {
    hang_source_ = g_timeout_add(
        static_cast<guint>(wait.count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<RecoveryView*>(data);
            // Cleared first, because returning G_SOURCE_REMOVE ends this source, and a later
            // g_source_remove() with its id would fail.
            self->hang_source_ = 0;
            // Asked again when the time is up, so a page that has recovered by then gets no bar.
            if (!webkit_web_view_get_is_web_process_responsive(self->view_)) self->show_hang_bar();
            return G_SOURCE_REMOVE;
        },
        this);
}

void RecoveryView::show_hang_bar() {
    if (hang_bar_) return;
    GtkBox* box = bars_();
    if (!box) return;
    const auto words = core::hang_bar_words(app_name_);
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
    // Disconnected before the widget goes, so that nothing sent during its destruction comes back
    // to hang_answer(). The field is null before the destroy call runs, so a nested call finds no
    // bar.
    g_signal_handlers_disconnect_by_data(hang_bar_, this);
    gtk_widget_destroy(std::exchange(hang_bar_, nullptr));
    test_trace("hang-bar hidden");
}

// Runs inside the bar's own "response" signal; GTK keeps the widget alive until the emission ends,
// so it can be destroyed here. A response other than the two buttons' only closes the bar.
void RecoveryView::hang_answer(int response) {
    hide_hang_bar();
    if (response == kReloadResponse) {
        // A busy page can't take a reload: its process goes, and the address loads in a new one.
        test_trace("hang-bar reload");
        // Set before the process is ended, as process_ended() reads it to tell that a load must
        // follow.
        reload_after_stop_ = true;
        webkit_web_view_terminate_web_process(view_);
    } else if (response == kWaitResponse && !webkit_web_view_get_is_web_process_responsive(view_)) {
        // Counted from the first wait each time, so it doesn't grow: with 2 s, every further Wait
        // gives 16 s, not 128. A page that answered in the meantime gets no timer here;
        // responsiveness_changed() arms one if it stops again.
        arm_hang(hang_wait_ * kAskAgainAfterWait);
    }
}

}  // namespace quarnel::host::gtk
