#include "host/gtk/browser_behaviour.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/browser/download_file.hpp"
#include "host/browser/download_name.hpp"
#include "host/browser/link_target.hpp"
#include "host/browser/zoom.hpp"
#include "host/gtk/gobject_ptr.hpp"

namespace quarnel::host::gtk {

namespace {

using browser::LinkTarget;

constexpr const char* kDataKey = "quarnel-browser-behaviour";

// The person's default browser (or mail program for mailto:). Argument vector, no shell; the
// address starts with its scheme, so it can't pass for an option.
void open_externally(const std::string& address) {
    const gchar* argv[] = {"xdg-open", address.c_str(), nullptr};
    g_spawn_async(
        nullptr, const_cast<gchar**>(argv), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, nullptr, nullptr);
}

std::filesystem::path download_folder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// WebKit reports a body that ends early (the connection dropped) as finished; the length the
// server announced tells. Not for encoded bodies, whose announced length is the encoded one.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return false;
    guint64 announced = webkit_uri_response_get_content_length(response);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (announced == 0 || (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)) return false;
    return webkit_download_get_received_data_length(download) < announced;
}

// The destination WebKit writes; the API of this WebKit version takes a URI.
std::optional<std::string> file_uri(const std::filesystem::path& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) return std::nullopt;
    return std::string(uri.get());
}

class BrowserBehaviour {
  public:
    BrowserBehaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                     std::vector<std::string> own_origins)
        : window_(window),
          view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
          context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))),
          own_origins_(std::move(own_origins)) {}

    // Runs as the window is destroyed; the view and context are held, so they are still
    // there to let go of.
    ~BrowserBehaviour() {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        g_signal_handlers_disconnect_by_data(context_.get(), this);
        for (auto& [download, running] : downloads_) {
            g_signal_handlers_disconnect_by_data(download, this);
            webkit_download_cancel(download);
            if (running.file) running.file->discard();
        }
    }
    BrowserBehaviour(const BrowserBehaviour&) = delete;
    BrowserBehaviour& operator=(const BrowserBehaviour&) = delete;

    void connect();

  private:
    bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    bool permission_request(WebKitPermissionRequest* request);
    void grant_notifications();
    void navigate_later(const char* address);
    void new_window(const char* address);
    bool key_press(const GdkEventKey* event);
    bool scroll(const GdkEventScroll* event);
    void zoom(browser::ZoomChange change);
    void print();

    void download_started(WebKitDownload* download);
    bool decide_destination(WebKitDownload* download, const char* suggested_name);
    void download_progress(WebKitDownload* download);
    void download_failed(WebKitDownload* download);
    void download_finished(WebKitDownload* download);
    void show_progress(const std::string& name, int percent);
    void restore_title();

    LinkTarget classify(const char* address) const {
        return address ? browser::classify_link(address, own_origins_) : LinkTarget::Refused;
    }

    GtkWindow* window_;
    GObjectPtr<WebKitWebView> view_;
    GObjectPtr<WebKitWebContext> context_;
    std::vector<std::string> own_origins_;
    double scroll_delta_ = 0;
    struct Running {
        GObjectPtr<WebKitDownload> download;  // ours until it ends
        std::optional<browser::DownloadFile> file;
        int percent = 0;
    };
    std::map<WebKitDownload*, Running> downloads_;
    // Printing goes on after the dialog closes; the last operation is kept till the next.
    GObjectPtr<WebKitPrintOperation> printing_;
    // The title from before the first running download, and the one we last showed.
    std::optional<std::string> title_before_;
    std::string title_shown_;
};

void BrowserBehaviour::connect() {
    g_signal_connect(view_.get(), "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                         return static_cast<BrowserBehaviour*>(self)->decide_policy(decision, type);
                     }),
                     this);
    // window.open comes here (links with a target come to decide-policy first). No second
    // window is ever made.
    g_signal_connect(
        view_.get(), "create",
        G_CALLBACK(
            +[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                static_cast<BrowserBehaviour*>(self)->new_window(
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                return nullptr;
            }),
        this);
    g_signal_connect(view_.get(), "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request,
                                    gpointer self) -> gboolean {
                         return static_cast<BrowserBehaviour*>(self)->permission_request(request);
                     }),
                     this);
    g_signal_connect(view_.get(), "scroll-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer self) -> gboolean {
                         return static_cast<BrowserBehaviour*>(self)->scroll(event);
                     }),
                     this);
    // On the window, ahead of its default handler: before the page sees the keys.
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         return static_cast<BrowserBehaviour*>(self)->key_press(event);
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget* window, gpointer) {
                         g_object_set_data(G_OBJECT(window), kDataKey, nullptr);
                     }),
                     nullptr);
    g_signal_connect(context_.get(), "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer self) {
                         static_cast<BrowserBehaviour*>(self)->grant_notifications();
                     }),
                     this);
    grant_notifications();
    // Downloads are announced by the context for all its views; each window takes its own.
    g_signal_connect(context_.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                         static_cast<BrowserBehaviour*>(self)->download_started(download);
                     }),
                     this);
}

// ---- links and new windows ----

bool BrowserBehaviour::decide_policy(WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    LinkTarget target = classify(address);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        new_window(address);
        return true;
    }

    // A link the person follows out of the app opens in the browser and the shell stays on
    // the app; a link to a scheme nobody handles does nothing. Navigations a script or a
    // redirect makes (a sign-in round trip, say) are the page's business and stay in place.
    if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        target == LinkTarget::Shell || target == LinkTarget::Page) {
        return false;
    }
    webkit_policy_decision_ignore(decision);
    if (target == LinkTarget::External) open_externally(address);
    return true;
}

// The shell has one window: the app's own pages replace the current one, the rest leave for
// the browser or go nowhere.
void BrowserBehaviour::new_window(const char* address) {
    LinkTarget target = classify(address);
    if (target == LinkTarget::Shell) navigate_later(address);
    if (target == LinkTarget::External) open_externally(address);
}

// Not from inside the page's request: WebKit drops a load started while it is deciding.
void BrowserBehaviour::navigate_later(const char* address) {
    struct Load {
        GObjectPtr<WebKitWebView> view;
        std::string address;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* load = static_cast<Load*>(data);
            webkit_web_view_load_uri(load->view.get(), load->address.c_str());
            return G_SOURCE_REMOVE;
        },
        new Load{GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view_.get()))), address},
        [](gpointer data) { delete static_cast<Load*>(data); });
}

// ---- notifications ----

// The app's own origins have the permission from the start: their pages see "granted"
// without asking and without a click first.
void BrowserBehaviour::grant_notifications() {
    GList* allowed = nullptr;
    for (const auto& origin : own_origins_) {
        allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    }
    webkit_web_context_initialize_notification_permissions(context_.get(), allowed, nullptr);
    g_list_free_full(allowed, [](gpointer origin) {
        webkit_security_origin_unref(static_cast<WebKitSecurityOrigin*>(origin));
    });
}

bool BrowserBehaviour::permission_request(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return false;
    // Asked after a click, by pages the permission wasn't granted to up front. WebKit asks on
    // behalf of the top-level page; iframes of other origins can't ask.
    if (classify(webkit_web_view_get_uri(view_.get())) == LinkTarget::Shell) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return true;
}

// ---- zoom and printing ----

bool BrowserBehaviour::key_press(const GdkEventKey* event) {
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // Shift is allowed: on many layouts "+" is a shifted key.
    if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return false;
    switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            zoom(browser::ZoomChange::In);
            return true;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract:
            zoom(browser::ZoomChange::Out);
            return true;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert:
            zoom(browser::ZoomChange::Reset);
            return true;
        case GDK_KEY_p:
        case GDK_KEY_P:
            print();
            return true;
        default:
            return false;
    }
}

bool BrowserBehaviour::scroll(const GdkEventScroll* event) {
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return false;
    switch (event->direction) {
        case GDK_SCROLL_UP:
            zoom(browser::ZoomChange::In);
            break;
        case GDK_SCROLL_DOWN:
            zoom(browser::ZoomChange::Out);
            break;
        case GDK_SCROLL_SMOOTH:
            // Touchpads send many small deltas; one step per notch's worth.
            scroll_delta_ += event->delta_y;
            while (std::abs(scroll_delta_) >= 1.0) {
                zoom(scroll_delta_ < 0 ? browser::ZoomChange::In : browser::ZoomChange::Out);
                scroll_delta_ -= std::copysign(1.0, scroll_delta_);
            }
            break;
        default:
            break;
    }
    return true;
}

// The level belongs to the view, so it outlives navigations and ends with the run.
void BrowserBehaviour::zoom(browser::ZoomChange change) {
    webkit_web_view_set_zoom_level(
        view_.get(), browser::next_zoom(webkit_web_view_get_zoom_level(view_.get()), change));
}

void BrowserBehaviour::print() {
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view_.get()));
    if (webkit_print_operation_run_dialog(operation.get(), window_) ==
        WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        printing_ = std::move(operation);
    }
}

// ---- downloads ----

void BrowserBehaviour::download_started(WebKitDownload* download) {
    if (webkit_download_get_web_view(download) != view_.get()) return;
    downloads_.emplace(
        download,
        Running{GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))), std::nullopt});
    g_signal_connect(
        download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const char* name, gpointer self) -> gboolean {
            return static_cast<BrowserBehaviour*>(self)->decide_destination(d, name);
        }),
        this);
    g_signal_connect(download, "received-data",
                     G_CALLBACK(+[](WebKitDownload* d, guint64, gpointer self) {
                         static_cast<BrowserBehaviour*>(self)->download_progress(d);
                     }),
                     this);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer self) {
                         static_cast<BrowserBehaviour*>(self)->download_failed(d);
                     }),
                     this);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer self) {
                         static_cast<BrowserBehaviour*>(self)->download_finished(d);
                     }),
                     this);
}

bool BrowserBehaviour::decide_destination(WebKitDownload* download, const char* suggested_name) {
    auto entry = downloads_.find(download);
    if (entry == downloads_.end()) return false;
    auto file =
        browser::DownloadFile::begin(download_folder(), suggested_name ? suggested_name : "");
    auto uri = file ? file_uri(file->partial_path()) : std::nullopt;
    if (!uri) {
        // Never fall back to the engine's own choice of place and name.
        if (file) file->discard();
        webkit_download_cancel(download);
        return true;
    }
    // The partial file is ours already; the engine writes it in place.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri->c_str());
    entry->second.file = std::move(*file);
    show_progress(entry->second.file->name(), 0);
    return true;
}

void BrowserBehaviour::download_progress(WebKitDownload* download) {
    auto entry = downloads_.find(download);
    if (entry == downloads_.end() || !entry->second.file) return;
    int percent =
        static_cast<int>(std::floor(webkit_download_get_estimated_progress(download) * 100));
    if (percent == entry->second.percent) return;
    entry->second.percent = percent;
    show_progress(entry->second.file->name(), percent);
}

void BrowserBehaviour::download_failed(WebKitDownload* download) {
    auto entry = downloads_.find(download);
    if (entry == downloads_.end()) return;
    if (entry->second.file) entry->second.file->discard();
    entry->second.file.reset();  // finished follows; nothing is left to complete
}

void BrowserBehaviour::download_finished(WebKitDownload* download) {
    auto entry = downloads_.find(download);
    if (entry == downloads_.end()) return;
    auto& file = entry->second.file;
    if (file && cut_short(download)) {
        file->discard();
    } else if (file) {
        // A file that can't take its name stays partial rather than replace another.
        (void)file->complete();
    }
    g_signal_handlers_disconnect_by_data(download, this);
    downloads_.erase(entry);
    if (downloads_.empty()) restore_title();
}

void BrowserBehaviour::show_progress(const std::string& name, int percent) {
    const char* current = gtk_window_get_title(window_);
    if (!title_before_) title_before_ = current ? current : "";
    title_shown_ = browser::download_title(*title_before_, name, percent);
    gtk_window_set_title(window_, title_shown_.c_str());
}

// Unless someone else has set a title meanwhile: theirs stays.
void BrowserBehaviour::restore_title() {
    if (!title_before_) return;
    const char* current = gtk_window_get_title(window_);
    if (current && title_shown_ == current) gtk_window_set_title(window_, title_before_->c_str());
    title_before_.reset();
}

}  // namespace

void attach_browser_behaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                              std::vector<std::string> own_origins) {
    auto behaviour =
        std::make_unique<BrowserBehaviour>(window, view, context, std::move(own_origins));
    behaviour->connect();
    // The window owns it; it goes when the window is destroyed.
    g_object_set_data_full(G_OBJECT(window), kDataKey, behaviour.release(),
                           [](gpointer data) { delete static_cast<BrowserBehaviour*>(data); });
}

}  // namespace quarnel::host::gtk
