#include "host/gtk/browser_behaviour.hpp"

#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/browser/link_target.hpp"
#include "host/browser/zoom.hpp"
#include "host/core/download_session.hpp"
#include "host/core/navigation_policy.hpp"
#include "host/core/window_core.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host::gtk {

// The person's default browser (or mail program for mailto:). Argument vector, no shell; the
// address starts with its scheme, so it can't pass for an option.
void open_externally(const std::string& address) {
    const gchar* argv[] = {"xdg-open", address.c_str(), nullptr};
    g_spawn_async(
        nullptr, const_cast<gchar**>(argv), nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, nullptr, nullptr);
}

namespace {

constexpr const char* kDataKey = "quarnel-browser-behaviour";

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

// The file WebKit says it wrote; empty when it names none.
std::filesystem::path written_file(WebKitDownload* download) {
    const char* uri = webkit_download_get_destination(download);
    GCharPtr path(uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
    return path ? std::filesystem::path(path.get()) : std::filesystem::path();
}

std::uint64_t announced_length(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    return response ? webkit_uri_response_get_content_length(response) : 0;
}

// Back and forward, reloads and a jump within the document bring no new document.
bool new_document(WebKitNavigationAction* action, std::string_view target,
                  std::string_view current) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return false;
        default:
            break;
    }
    auto fragment = target.find('#');
    return fragment == target.npos ||
           target.substr(0, fragment) != current.substr(0, current.find('#'));
}

std::string_view text_or_empty(const char* text) { return text ? text : std::string_view(); }

class BrowserBehaviour {
  public:
    BrowserBehaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                     std::vector<std::string> own_origins, core::WindowCore& core)
        : window_(window),
          view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
          context_(WEBKIT_WEB_CONTEXT(g_object_ref(context))),
          own_origins_(std::move(own_origins)),
          navigation_(core.navigation()),
          downloads_(core.downloads()) {}

    // Runs as the window is destroyed; the view and context are held, so they are still
    // there to let go of.
    ~BrowserBehaviour() {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        g_signal_handlers_disconnect_by_data(context_.get(), this);
        for (auto& [download, running] : running_) {
            g_signal_handlers_disconnect_by_data(download, this);
            if (!running.id) webkit_download_cancel(download);
        }
        // Cancels the rest in the engine and removes their partial files.
        downloads_.close();
    }
    BrowserBehaviour(const BrowserBehaviour&) = delete;
    BrowserBehaviour& operator=(const BrowserBehaviour&) = delete;

    void connect();
    void zoom(browser::ZoomChange change);
    void print();

  private:
    bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void remember_navigation(std::string_view address, WebKitNavigationAction* action);
    void remember_response(WebKitResponsePolicyDecision* decision);
    // The page the download was asked from when it may go ahead.
    std::optional<std::string> allowed_download(WebKitDownload* download);
    bool permission_request(WebKitPermissionRequest* request);
    void grant_notifications();
    void notification_shown(WebKitNotification* notification);
    void new_window(WebKitNavigationAction* action);
    bool scroll(const GdkEventScroll* event);

    void download_started(WebKitDownload* download);
    bool decide_destination(WebKitDownload* download, const char* suggested_name);
    void download_progress(WebKitDownload* download);
    void download_failed(WebKitDownload* download);
    void download_finished(WebKitDownload* download);

    GtkWindow* window_;
    GObjectPtr<WebKitWebView> view_;
    GObjectPtr<WebKitWebContext> context_;
    std::vector<std::string> own_origins_;
    // The window core's, which outlives this.
    core::NavigationPolicy& navigation_;
    // What the engine said of recent navigations and responses, by address, for the downloads
    // they may turn into: WebKitGTK's download signal says neither who asked nor from where.
    struct Asked {
        std::string address;
        bool user_initiated = false;
        std::string page;                // shown in the window when it was asked for
        std::optional<bool> main_frame;  // once a response came
    };
    static constexpr std::size_t kRemembered = 64;
    std::deque<Asked> asked_;
    double scroll_delta_ = 0;
    struct Running {
        GObjectPtr<WebKitDownload> download;  // ours until it ends
        std::optional<core::DownloadId> id;   // once the session gave it a file
        std::string page;                     // shown when it was asked for
    };
    std::map<WebKitDownload*, Running> running_;
    core::DownloadSession& downloads_;
    // Printing goes on after the dialog closes; the last operation is kept till the next.
    GObjectPtr<WebKitPrintOperation> printing_;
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
    g_signal_connect(view_.get(), "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action,
                                    gpointer self) -> GtkWidget* {
                         static_cast<BrowserBehaviour*>(self)->new_window(action);
                         return nullptr;
                     }),
                     this);
    g_signal_connect(view_.get(), "permission-request",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request,
                                    gpointer self) -> gboolean {
                         return static_cast<BrowserBehaviour*>(self)->permission_request(request);
                     }),
                     this);
    // WebKit shows the notification itself; a click on it brings the window back.
    g_signal_connect(view_.get(), "show-notification",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNotification* notification,
                                    gpointer self) -> gboolean {
                         static_cast<BrowserBehaviour*>(self)->notification_shown(notification);
                         return FALSE;
                     }),
                     this);
    g_signal_connect(view_.get(), "scroll-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer self) -> gboolean {
                         return static_cast<BrowserBehaviour*>(self)->scroll(event);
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
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        remember_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return false;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        new_window(action);
        return true;
    }
    std::string_view address =
        text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    remember_navigation(address, action);
    // WebKitGTK doesn't say which frame a navigation is for; taken as the top one, a person's
    // link out of the app leaves for the browser from a frame as well.
    bool allowed = navigation_.allow_navigation(core::NavigationRequest{
        .url = address,
        .user_initiated = static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
        .redirect = static_cast<bool>(webkit_navigation_action_is_redirect(action)),
        .main_frame = true,
        .new_document =
            new_document(action, address, text_or_empty(webkit_web_view_get_uri(view_.get()))),
    });
    if (allowed) return false;  // the engine's default: go ahead
    webkit_policy_decision_ignore(decision);
    return true;
}

// Every frame's navigations come here, before the page shown changes. A redirect is asked about
// with the action that started its own chain, gesture included; nothing else is known of which
// navigation it belongs to, so it takes nothing from the others remembered here, which may be
// another frame's (a frame's redirect must not pick up a person's click elsewhere).
void BrowserBehaviour::remember_navigation(std::string_view address,
                                           WebKitNavigationAction* action) {
    Asked asked{
        .address = std::string(address),
        .user_initiated = static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
        .page = std::string(text_or_empty(webkit_web_view_get_uri(view_.get()))),
        .main_frame = std::nullopt};
    asked_.push_back(std::move(asked));
    if (asked_.size() > kRemembered) asked_.pop_front();
}

void BrowserBehaviour::remember_response(WebKitResponsePolicyDecision* decision) {
    std::string_view address = text_or_empty(
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)));
    for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
        if (it->address != address) continue;
        it->main_frame = static_cast<bool>(
            webkit_response_policy_decision_is_main_frame_main_resource(decision));
        return;
    }
}

// A download that came from a response is the top frame's when that response was the top
// frame's. One the engine started without a response (a link with a download attribute, a blob
// or data address) came from a document of the download's own origin (a blob's is its maker's):
// the top frame's when that is the page's origin.
std::optional<std::string> BrowserBehaviour::allowed_download(WebKitDownload* download) {
    std::string address(
        text_or_empty(webkit_uri_request_get_uri(webkit_download_get_request(download))));
    Asked asked{.address = address,
                .user_initiated = false,
                .page = std::string(text_or_empty(webkit_web_view_get_uri(view_.get()))),
                .main_frame = std::nullopt};
    for (auto it = asked_.rbegin(); it != asked_.rend(); ++it) {
        if (it->address != address) continue;
        asked = *it;
        asked_.erase(std::next(it).base());
        break;
    }
    bool main_frame = asked.main_frame.value_or(false);
    if (!asked.main_frame) {
        auto source = url::parse(address);
        auto page = url::parse(asked.page);
        main_frame =
            source && page && source->origin() != "null" && source->origin() == page->origin();
    }
    if (!navigation_.allow_download(
            core::DownloadRequest{.page_url = asked.page,
                                  .main_frame = main_frame,
                                  .user_initiated = asked.user_initiated})) {
        return std::nullopt;
    }
    return asked.page;
}

// The engine's new view is always declined: the shell has one window.
void BrowserBehaviour::new_window(WebKitNavigationAction* action) {
    navigation_.new_window(core::NewWindowRequest{
        .url =
            text_or_empty(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
        .user_initiated = static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
    });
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

// The notification may outlive the window; its click finds the window through a weak reference.
void BrowserBehaviour::notification_shown(WebKitNotification* notification) {
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, window_);
    g_signal_connect_data(
        notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer data) {
            GObjectPtr<GtkWindow> window(
                static_cast<GtkWindow*>(g_weak_ref_get(static_cast<GWeakRef*>(data))));
            if (window) gtk_window_present(window.get());
        }),
        weak,
        [](gpointer data, GClosure*) {
            g_weak_ref_clear(static_cast<GWeakRef*>(data));
            g_free(data);
        },
        GConnectFlags(0));
}

bool BrowserBehaviour::permission_request(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return false;
    // Asked after a click, by pages the permission wasn't granted to up front. WebKit asks on
    // behalf of the top-level page; iframes of other origins can't ask.
    const char* page = webkit_web_view_get_uri(view_.get());
    if (page && core::may_notify(page, own_origins_)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return true;
}

// ---- zoom and printing (the keys are the window's key table's) ----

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
    // Before a file is chosen: nothing is written for a download that isn't allowed.
    auto page = allowed_download(download);
    if (!page) {
        webkit_download_cancel(download);
        return;
    }
    running_.emplace(download,
                     Running{GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))),
                             std::nullopt, std::move(*page)});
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
    auto entry = running_.find(download);
    if (entry == running_.end()) return false;
    // The address the body comes from, after any redirect.
    WebKitURIResponse* response = webkit_download_get_response(download);
    std::string source(text_or_empty(
        response ? webkit_uri_response_get_uri(response)
                 : webkit_uri_request_get_uri(webkit_download_get_request(download))));
    // Held by running_ for as long as the session may call it.
    auto folder = core::downloads_folder();
    if (!folder) {
        webkit_download_cancel(download);
        return true;
    }
    auto started = downloads_.begin(*folder, text_or_empty(suggested_name),
                                    {std::move(source), entry->second.page},
                                    [download] { webkit_download_cancel(download); });
    auto uri = started ? file_uri(started->partial_path) : std::nullopt;
    if (!uri) {
        // Never fall back to the engine's own choice of place and name.
        if (started) downloads_.fail(started->id);
        webkit_download_cancel(download);
        return true;
    }
    // The partial file is ours already; the engine writes it in place.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri->c_str());
    entry->second.id = started->id;
    return true;
}

void BrowserBehaviour::download_progress(WebKitDownload* download) {
    auto entry = running_.find(download);
    if (entry == running_.end() || !entry->second.id) return;
    downloads_.progress(*entry->second.id, webkit_download_get_received_data_length(download),
                        announced_length(download));
}

void BrowserBehaviour::download_failed(WebKitDownload* download) {
    auto entry = running_.find(download);
    if (entry == running_.end() || !entry->second.id) return;
    downloads_.fail(*entry->second.id);
    entry->second.id.reset();  // finished follows; nothing is left to complete
}

void BrowserBehaviour::download_finished(WebKitDownload* download) {
    auto entry = running_.find(download);
    if (entry == running_.end()) return;
    if (auto id = entry->second.id) {
        if (cut_short(download)) {
            downloads_.fail(*id);
        } else {
            // A file that can't take its name stays partial rather than replace another.
            (void)downloads_.complete(*id, written_file(download));
        }
    }
    g_signal_handlers_disconnect_by_data(download, this);
    running_.erase(entry);
}

}  // namespace

void attach_browser_behaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                              std::vector<std::string> own_origins, core::WindowCore& core) {
    auto behaviour =
        std::make_unique<BrowserBehaviour>(window, view, context, std::move(own_origins), core);
    behaviour->connect();
    // The window owns it; it goes when the window is destroyed, or before.
    g_object_set_data_full(G_OBJECT(window), kDataKey, behaviour.release(),
                           [](gpointer data) { delete static_cast<BrowserBehaviour*>(data); });
}

void detach_browser_behaviour(GtkWindow* window) {
    g_object_set_data(G_OBJECT(window), kDataKey, nullptr);
}

namespace {
BrowserBehaviour* behaviour_of(GtkWindow* window) {
    return static_cast<BrowserBehaviour*>(g_object_get_data(G_OBJECT(window), kDataKey));
}
}  // namespace

void zoom_page(GtkWindow* window, browser::ZoomChange change) {
    if (auto* behaviour = behaviour_of(window)) behaviour->zoom(change);
}

void print_page(GtkWindow* window) {
    if (auto* behaviour = behaviour_of(window)) behaviour->print();
}

}  // namespace quarnel::host::gtk
