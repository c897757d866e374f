#include "host/win32/web_window.hpp"

#include <bcrypt.h>

#include <algorithm>

#include "host/page_call.hpp"
#include "host/win32/browser_behaviour.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/completion.hpp"
#include "host/win32/event_watch.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/message_pump.hpp"
#include "host/win32/theme.hpp"
#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

namespace {

// The page side of the transport: WebView2's web messages, strings both ways. Child frames
// can't post to the host (nothing enables it for them), so every message comes from the top
// document. WebView2 names only the sender's address, which a replaced document or one with
// an opaque origin shares with the app: so the document script makes a key of its own for the
// document, announces it first (with the window's key, which only this script has) and sends
// it with every call; the host binds it when the document comes, and a message without it is
// any other page's.
PageTransport web_message_transport(const std::string& window_key) {
    return PageTransport{
        .post =
            "(function (w) { var send = w.postMessage.bind(w), bytes = new Uint8Array(16),"
            " key = '', i; window.crypto.getRandomValues(bytes);"
            " for (i = 0; i < bytes.length; i++) { key += (bytes[i] + 256).toString(16)"
            ".slice(1); } send('" +
            std::string(kDocumentKeyNotice) + "' + '" + window_key +
            " ' + key);"
            " return function (text) { send(key + ' ' + text); }; })"
            "(window.chrome.webview)",
        .subscribe =
            "(function (w) { return function (callback) {"
            " w.addEventListener('message', function (e) {"
            " if (typeof e.data === 'string') { callback(e.data); } }); }; })"
            "(window.chrome.webview)",
    };
}

// Document-created scripts run in every frame; ours belong to the top one only. One script:
// WebView2 doesn't say in which order separately added scripts run, and the page's scripts
// need the internals first. A document whose origin is opaque (served with a sandbox policy)
// gets no internals and says so before any of its own scripts runs.
std::wstring document_script(const WindowSettings& settings, const std::string& window_key) {
    std::string script = "if (window === window.top && self.origin === 'null') {\n";
    script += "window.chrome.webview.postMessage('" + std::string(kOpaqueDocumentNotice) + "');\n";
    script += "} else if (window === window.top) {\n";
    script += internals_script(web_message_transport(window_key));
    for (const auto& extra : settings.main_frame_scripts) {
        script += "\n;(function () {\n" + extra + "\n})();";
    }
    script += "\n}";
    return to_utf16(script);
}

// 128 random bits as hex, from the system's generator.
std::string random_key() {
    unsigned char bytes[16] = {};
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : bytes) {
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    return key;
}

}  // namespace

// ---- creation ----

WebWindow::WebWindow(std::string label, BackendEvents& events, std::filesystem::path ca,
                     std::vector<std::string> own_origins)
    : label_(std::move(label)),
      events_(events),
      extra_ca_file_(std::move(ca)),
      own_origins_(std::move(own_origins)) {}

WebWindow::~WebWindow() {
    core_.reset();
    release_web_view();
}

Expected<std::shared_ptr<WebWindow>, std::string> WebWindow::create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events) {
    std::shared_ptr<WebWindow> self(
        new WebWindow(settings.label, events, web.extra_ca_file, web.own_origins));
    self->app_name_ = web.app_name.empty() ? settings.title : web.app_name;
    auto frame = Frame::create(FrameSettings{.window_class = web.window_class,
                                             .title = settings.title,
                                             .inner_width = settings.inner_width,
                                             .inner_height = settings.inner_height,
                                             .min_inner_size = settings.min_inner_size,
                                             .resizable = settings.resizable},
                               self->frame_hooks());
    if (!frame) return unexpected(frame.error());
    self->frame_ = std::move(*frame);
    HWND hwnd = self->frame_->hwnd();
    self->core_platform_ = std::make_unique<CorePlatform>(*self);
    self->core_ = std::make_unique<core::WindowCore>(
        *self->core_platform_,
        core::WindowCore::Setup{
            .window = *self,
            .events = events,
            .wake = [hwnd] { PostMessageW(hwnd, kRunTasksMessage, 0, 0); },
            .recovery = core::recovery_settings(self->app_name_, web.icon_png),
            .own_origins = web.own_origins,
            .open_externally = open_externally,
            .download_names = browser::NameRules::Windows,
        });

    if (auto attached = self->attach_web_view(web.environment, settings); !attached) {
        return unexpected(attached.error());
    }
    self->fit_web_view();
    self->core_->geometry_known();
    self->frame_->start_reporting();
    return self;
}

// The frame lives no longer than this window, so its hooks may hold a plain pointer.
FrameHooks WebWindow::frame_hooks() {
    return FrameHooks{
        .event =
            [this](const WindowEvent& event) {
                if (!core_) return events_.on_window_event(*this, event);
                auto keep_alive = shared_from_this();  // the host may drop its reference
                core_->frame_event(event);
            },
        .geometry =
            [this](bool state_changed) {
                if (!core_) return;
                auto keep_alive = shared_from_this();  // the host may drop its reference
                core_->geometry_changed(state_changed);
            },
        .client_resized =
            [this](bool minimized) {
                if (controller_) controller_->put_IsVisible(!minimized);
                fit_web_view();
            },
        .moved =
            [this] {
                if (controller_) controller_->NotifyParentWindowPositionChanged();
            },
        // Keys typed into the window belong to the page.
        .focused =
            [this] {
                if (controller_)
                    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            },
        .run_tasks =
            [this] {
                if (core_) core_->run_tasks();
            },
        .menu_command = [this](UINT id) { return menu_bar_ && menu_bar_->command(id); },
        .key_down = [this](UINT virtual_key) { return menu_key(virtual_key); },
        .close_now = [this] { return !core_ || core_->close_requested(); },
        .timer =
            [this](unsigned slot) {
                if (core_) core_->timer_due(static_cast<core::WindowPlatform::Timer>(slot));
            },
    };
}

Expected<void, std::string> WebWindow::attach_web_view(ICoreWebView2Environment* environment,
                                                       const WindowSettings& settings) {
    auto created = await_completion<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    ICoreWebView2Controller>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [&](auto* handler) {
            return environment->CreateCoreWebView2Controller(frame_->hwnd(), handler);
        },
        [&] { return !frame_->hwnd(); });
    if (created.end == AwaitEnd::TimedOut)
        return unexpected(std::string("the web view was not ready in time"));
    if (created.end != AwaitEnd::Answered || !frame_->hwnd())
        return unexpected(std::string("the window was closed before its web view was ready"));
    if (FAILED(created.hr) || !created.value)
        return unexpected("cannot create the web view: " + hresult_text(created.hr));
    controller_ = std::move(created.value);
    if (FAILED(controller_->get_CoreWebView2(web_view_.put())) || !web_view_) {
        return unexpected(std::string("the web view controller has no web view"));
    }
    fit_web_view();
    // WebView2 starts with its developer tools on; here they are a page's to ask for.
    set_devtools_enabled(false);

    if (auto added = add_document_script(settings); !added) return added;
    if (auto connected = connect_events(); !connected) return connected;
    std::weak_ptr<WebWindow> weak = weak_from_this();
    hang_bar_ = std::make_unique<HangBar>(frame_->hwnd(),
                                          HangBar::Actions{.reload =
                                                               [weak] {
                                                                   auto self = weak.lock();
                                                                   if (!self) return;
                                                                   self->hide_hang_bar();
                                                                   if (self->web_view_)
                                                                       self->web_view_->Reload();
                                                               },
                                                           .wait =
                                                               [weak] {
                                                                   if (auto self = weak.lock())
                                                                       self->wait_for_page();
                                                               }});
    network_ = std::make_unique<NetworkWatch>([weak] {
        auto self = weak.lock();
        if (self && self->core_) self->core_->network_changed(true);
    });
    core_->load(settings.url.href());
    return {};
}

// The shell's own navigations (the start address) are allowed whatever the address says of
// itself; WebView2 reports them as the user's.
bool WebWindow::navigate_own(const std::string& address) {
    if (!web_view_) return false;
    return SUCCEEDED(web_view_->Navigate(to_utf16(address).c_str()));
}

Expected<void, std::string> WebWindow::add_document_script(const WindowSettings& settings) {
    window_key_ = random_key();
    if (window_key_.empty()) return unexpected(std::string("cannot make the page's key"));
    std::wstring script = document_script(settings, window_key_);
    // The script must be in place before the first navigation starts.
    auto added = await_completion<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [&](auto* handler) {
            return web_view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler);
        },
        [&] { return !frame_->hwnd(); });
    if (added.end == AwaitEnd::TimedOut)
        return unexpected(std::string("the web view did not take the page scripts in time"));
    if (added.end != AwaitEnd::Answered || !frame_->hwnd())
        return unexpected(std::string("the window was closed before its page scripts were added"));
    if (FAILED(added.hr))
        return unexpected("cannot add the page scripts: " + hresult_text(added.hr));
    return {};
}

Expected<void, std::string> WebWindow::connect_events() {
    std::weak_ptr<WebWindow> weak = weak_from_this();
    EventWatch watch(remove_handlers_);
    ICoreWebView2* view = web_view_.get();

    HRESULT hr = watch.add(
        view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (auto self = weak.lock()) self->handle_web_message(args);
                return S_OK;
            }));
    if (FAILED(hr)) return unexpected("cannot receive the page's calls: " + hresult_text(hr));
    if (auto watched = watch_accelerator_keys(); !watched) return watched;

    hr = watch.add(view, &ICoreWebView2::add_NavigationStarting,
                   &ICoreWebView2::remove_NavigationStarting,
                   make_handler<ICoreWebView2NavigationStartingEventHandler>(
                       IID_ICoreWebView2NavigationStartingEventHandler,
                       [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                           if (auto self = weak.lock()) self->navigation_starting(args);
                           return S_OK;
                       }));
    if (FAILED(hr)) return unexpected("cannot watch navigations: " + hresult_text(hr));
    // The main document's content starts loading: what the old page held goes with it. Fired
    // neither for frames nor for navigations within the document.
    hr = watch.add(view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                   make_handler<ICoreWebView2ContentLoadingEventHandler>(
                       IID_ICoreWebView2ContentLoadingEventHandler,
                       [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                           BOOL error_page = FALSE;
                           if (args) args->get_IsErrorPage(&error_page);
                           if (auto self = weak.lock()) self->content_loading(error_page != FALSE);
                           return S_OK;
                       }));
    if (FAILED(hr)) return unexpected("cannot follow the page's navigations: " + hresult_text(hr));
    hr = watch.add(view, &ICoreWebView2::add_NavigationCompleted,
                   &ICoreWebView2::remove_NavigationCompleted,
                   make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                       IID_ICoreWebView2NavigationCompletedEventHandler,
                       [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                           if (auto self = weak.lock()) self->navigation_completed(args);
                           return S_OK;
                       }));
    if (FAILED(hr)) return unexpected("cannot follow the page's navigations: " + hresult_text(hr));
    hr = watch.add(view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                   make_handler<ICoreWebView2ProcessFailedEventHandler>(
                       IID_ICoreWebView2ProcessFailedEventHandler,
                       [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                           if (auto self = weak.lock()) self->process_failed(args);
                           return S_OK;
                       }));
    if (FAILED(hr)) return unexpected("cannot watch the web engine: " + hresult_text(hr));

    auto behaviour =
        attach_browser_behaviour(web_view_.get(), *core_, own_origins_, watch);
    if (!behaviour) return unexpected(behaviour.error());
    behaviour_ = std::move(*behaviour);

    // Older runtimes lack the event; they show their own error page for a bad certificate.
    auto with_certificates = web_view_.query<ICoreWebView2_14>(IID_ICoreWebView2_14);
    if (with_certificates && !extra_ca_file_.empty()) {
        watch.add(
            with_certificates.get(), &ICoreWebView2_14::add_ServerCertificateErrorDetected,
            &ICoreWebView2_14::remove_ServerCertificateErrorDetected,
            make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                [weak](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                    if (auto self = weak.lock()) self->handle_certificate_error(args);
                    return S_OK;
                }));
    }
    return {};
}

// ---- UI-thread work ----

void WebWindow::eval(std::string script) { core_->eval(std::move(script)); }

void WebWindow::fit_web_view() {
    if (!controller_ || !frame_ || !frame_->hwnd()) return;
    RECT bounds{};
    GetClientRect(frame_->hwnd(), &bounds);
    if (hang_bar_) {
        hang_bar_->fit(bounds.right - bounds.left);
        bounds.top = std::min(bounds.bottom, bounds.top + hang_bar_->height());
    }
    controller_->put_Bounds(bounds);
}

void WebWindow::release_web_view() {
    hang_bar_.reset();
    network_.reset();
    behaviour_.reset();
    // Before Close: WebView2 holds no handler of ours afterwards.
    for (auto& remove : std::exchange(remove_handlers_, {})) remove();
    held_for_document_.clear();
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
}

std::string WebWindow::current_url() const {
    if (!web_view_) return {};
    return read_co_string([&](LPWSTR* out) { return web_view_->get_Source(out); }).value_or("");
}

Theme WebWindow::theme() const { return system_theme(); }

Rect WebWindow::web_view_bounds() const {
    RECT bounds{};
    if (!controller_ || FAILED(controller_->get_Bounds(&bounds))) return {};
    return Rect{{bounds.left, bounds.top},
                {static_cast<std::uint32_t>(std::max(0L, bounds.right - bounds.left)),
                 static_cast<std::uint32_t>(std::max(0L, bounds.bottom - bounds.top))}};
}

void WebWindow::set_devtools_enabled(bool enabled) {
    ComPtr<ICoreWebView2Settings> settings;
    if (web_view_ && SUCCEEDED(web_view_->get_Settings(settings.put())) && settings)
        settings->put_AreDevToolsEnabled(enabled ? TRUE : FALSE);
}

// WebView2 can open its developer tools but offers no call to close them: a second toggle
// brings the open window forward, and the user closes it.
void WebWindow::toggle_devtools() {
    if (!web_view_) return;
    if (core_) core_->devtools_asked();
    web_view_->OpenDevToolsWindow();
}

}  // namespace quarnel::host::win32
