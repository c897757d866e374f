#include "host/win32/web_window.hpp"

#include <algorithm>

#include "host/page_call.hpp"
#include "host/win32/browser_behaviour.hpp"
#include "host/win32/certificate_check.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/message_pump.hpp"
#include "host/win32/theme.hpp"
#include "host/win32/utf16.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host::win32 {

namespace {

// Document-created scripts run in every frame; ours belong to the top one only.
std::wstring top_frame_only(const std::string& script) {
    return to_utf16("if (window === window.top) {\n" + script + "\n}");
}

// The page side of the transport: WebView2's web messages, strings both ways. Child frames
// can't post to the host (nothing enables it for them), so every message comes from the top
// document.
PageTransport web_message_transport() {
    return PageTransport{
        .post =
            "(function (w) { return function (text) { w.postMessage(text); }; })"
            "(window.chrome.webview)",
        .subscribe =
            "(function (w) { return function (callback) {"
            " w.addEventListener('message', function (e) {"
            " if (typeof e.data === 'string') { callback(e.data); } }); }; })"
            "(window.chrome.webview)",
    };
}

std::string host_of(const std::string& address) {
    auto parsed = url::parse(address);
    return parsed ? parsed->hostname() : std::string();
}

}  // namespace

// ---- task queue ----

void WebWindow::TaskQueue::push(Task task) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    if (posted_) return;
    posted_ = PostMessageW(hwnd_, kRunTasksMessage, 0, 0) != FALSE;
}

std::deque<WebWindow::TaskQueue::Task> WebWindow::TaskQueue::take() {
    std::lock_guard lock(mutex_);
    posted_ = false;
    return std::exchange(tasks_, {});
}

void WebWindow::TaskQueue::close() {
    std::deque<Task> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

// ---- creation ----

WebWindow::WebWindow(std::string label, BackendEvents& events, std::filesystem::path ca,
                     std::vector<std::string> own_origins)
    : label_(std::move(label)),
      events_(events),
      extra_ca_file_(std::move(ca)),
      own_origins_(std::move(own_origins)) {}

WebWindow::~WebWindow() {
    if (queue_) queue_->close();
    if (controller_) controller_->Close();
}

Expected<std::shared_ptr<WebWindow>, std::string> WebWindow::create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events) {
    std::shared_ptr<WebWindow> self(
        new WebWindow(settings.label, events, web.extra_ca_file, web.own_origins));
    auto frame = Frame::create(FrameSettings{.window_class = web.window_class,
                                             .title = settings.title,
                                             .inner_width = settings.inner_width,
                                             .inner_height = settings.inner_height,
                                             .min_inner_size = settings.min_inner_size,
                                             .resizable = settings.resizable},
                               self->frame_hooks());
    if (!frame) return unexpected(frame.error());
    self->frame_ = std::move(*frame);
    self->queue_ = std::make_shared<TaskQueue>(self->frame_->hwnd());

    if (auto attached = self->attach_web_view(web.environment, settings); !attached) {
        return unexpected(attached.error());
    }
    self->frame_->show_and_focus();
    self->fit_web_view();
    self->frame_->start_reporting();
    return self;
}

// The frame lives no longer than this window, so its hooks may hold a plain pointer.
FrameHooks WebWindow::frame_hooks() {
    return FrameHooks{
        .event = [this](const WindowEvent& event) { handle_frame_event(event); },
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
        .run_tasks = [this] { run_tasks(); },
        .menu_command = [this](UINT id) { return menu_bar_ && menu_bar_->command(id); },
        .key_down = [this](UINT virtual_key) { return menu_key(virtual_key); },
    };
}

Expected<void, std::string> WebWindow::attach_web_view(ICoreWebView2Environment* environment,
                                                       const WindowSettings& settings) {
    // Shared with the handler: the wait may end (quit, window gone) before WebView2 answers.
    struct Result {
        bool done = false;
        HRESULT hr = E_PENDING;
        ComPtr<ICoreWebView2Controller> controller;
    };
    auto result = std::make_shared<Result>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [result](HRESULT hr, ICoreWebView2Controller* controller) {
            result->done = true;
            result->hr = hr;
            result->controller = ComPtr<ICoreWebView2Controller>::share(controller);
            return S_OK;
        });
    HRESULT hr = environment->CreateCoreWebView2Controller(frame_->hwnd(), handler.get());
    if (FAILED(hr)) return unexpected("cannot create the web view: " + hresult_text(hr));
    if (!pump_until([&] { return result->done || !frame_->hwnd(); }) || !frame_->hwnd()) {
        return unexpected(std::string("the window was closed before its web view was ready"));
    }
    if (FAILED(result->hr) || !result->controller) {
        return unexpected("cannot create the web view: " + hresult_text(result->hr));
    }
    controller_ = result->controller;
    if (FAILED(controller_->get_CoreWebView2(web_view_.put())) || !web_view_) {
        return unexpected(std::string("the web view controller has no web view"));
    }
    fit_web_view();

    if (auto added = add_document_scripts(settings); !added) return added;
    if (auto connected = connect_events(); !connected) return connected;
    std::wstring address = to_utf16(settings.url.href());
    if (HRESULT navigated = web_view_->Navigate(address.c_str()); FAILED(navigated)) {
        return unexpected("cannot open " + settings.url.href() + ": " + hresult_text(navigated));
    }
    return {};
}

Expected<void, std::string> WebWindow::add_document_scripts(const WindowSettings& settings) {
    std::vector<std::wstring> scripts{top_frame_only(internals_script(web_message_transport()))};
    for (const auto& script : settings.main_frame_scripts)
        scripts.push_back(top_frame_only(script));

    // The scripts must be in place before the first navigation starts.
    struct Progress {
        std::size_t left = 0;
        HRESULT failure = S_OK;
    };
    auto progress = std::make_shared<Progress>();
    progress->left = scripts.size();
    for (const auto& script : scripts) {
        auto handler =
            make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [progress](HRESULT hr, LPCWSTR) {
                    if (FAILED(hr)) progress->failure = hr;
                    --progress->left;
                    return S_OK;
                });
        HRESULT hr = web_view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler.get());
        if (FAILED(hr)) return unexpected("cannot add the page scripts: " + hresult_text(hr));
    }
    if (!pump_until([&] { return progress->left == 0 || !frame_->hwnd(); }) || !frame_->hwnd()) {
        return unexpected(std::string("the window was closed before its page scripts were added"));
    }
    if (FAILED(progress->failure)) {
        return unexpected("cannot add the page scripts: " + hresult_text(progress->failure));
    }
    return {};
}

Expected<void, std::string> WebWindow::connect_events() {
    std::weak_ptr<WebWindow> weak = weak_from_this();
    EventRegistrationToken token{};
    HRESULT hr = web_view_->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (auto self = weak.lock()) self->handle_web_message(args);
                return S_OK;
            })
            .get(),
        &token);
    if (FAILED(hr)) return unexpected("cannot receive the page's calls: " + hresult_text(hr));
    if (auto watched = watch_accelerator_keys(); !watched) return watched;

    // The main document's content starts loading: what the old page held goes with it. Fired
    // neither for frames nor for navigations within the document.
    hr = web_view_->add_ContentLoading(
        make_handler<ICoreWebView2ContentLoadingEventHandler>(
            IID_ICoreWebView2ContentLoadingEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                if (auto self = weak.lock()) {
                    self->events_.on_window_event(
                        *self, WindowEvent{WindowEvent::Kind::PageReplaced, {}, {}});
                }
                return S_OK;
            })
            .get(),
        &token);
    if (FAILED(hr)) return unexpected("cannot follow the page's navigations: " + hresult_text(hr));
    if (auto attached = attach_browser_behaviour(frame_->hwnd(), web_view_.get(), own_origins_);
        !attached) {
        return attached;
    }

    // Older runtimes lack the event; they show their own error page for a bad certificate.
    auto with_certificates = web_view_.query<ICoreWebView2_14>(IID_ICoreWebView2_14);
    if (with_certificates && !extra_ca_file_.empty()) {
        with_certificates->add_ServerCertificateErrorDetected(
            make_handler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                [weak](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                    if (auto self = weak.lock()) self->handle_certificate_error(args);
                    return S_OK;
                })
                .get(),
            &token);
    }
    return {};
}

// ---- page calls ----

void WebWindow::handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The address is the one WebView2 reports for the sending document; nothing in the
    // message itself decides who called.
    auto source = read_co_string([&](LPWSTR* out) { return args->get_Source(out); });
    // Not one of ours unless a string: the internals script posts strings only.
    auto text = read_co_string([&](LPWSTR* out) { return args->TryGetWebMessageAsString(out); });
    if (!source || !text) return;

    auto message = read_page_call(*text);
    if (!message) {
        post_reply(message.error().id, false, message.error().text);
        return;
    }
    std::shared_ptr<TaskQueue> queue = queue_;
    std::int64_t id = message->id;
    Invoke call{.command = std::move(message->command),
                .payload = std::move(message->payload),
                .window_label = label_,
                .page_url = std::move(*source),
                .responder = Responder([](bool, std::string) {})};
    call.responder = Responder(
        [queue, id](bool ok, std::string reply) {
            queue->push([id, ok, reply = std::move(reply)](WebWindow& window) {
                window.post_reply(id, ok, reply);
            });
        },
        call.command);
    events_.on_page_call(std::move(call));
}

void WebWindow::post_reply(std::int64_t id, bool ok, const std::string& text) {
    if (!web_view_) return;
    std::wstring reply = to_utf16(page_call_reply(id, ok, text));
    web_view_->PostWebMessageAsString(reply.c_str());
}

void WebWindow::handle_certificate_error(
    ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
    auto address = read_co_string([&](LPWSTR* out) { return args->get_RequestUri(out); });
    ComPtr<ICoreWebView2Certificate> certificate;
    if (!address || FAILED(args->get_ServerCertificate(certificate.put())) || !certificate) return;
    auto server_pem = read_co_string([&](LPWSTR* out) { return certificate->ToPemEncoding(out); });
    if (!server_pem) return;

    std::vector<std::string> issuers;
    ComPtr<ICoreWebView2StringCollection> chain;
    UINT count = 0;
    if (SUCCEEDED(certificate->get_PemEncodedIssuerCertificateChain(chain.put())) && chain &&
        SUCCEEDED(chain->get_Count(&count))) {
        for (UINT i = 0; i < count; ++i) {
            auto issuer =
                read_co_string([&](LPWSTR* out) { return chain->GetValueAtIndex(i, out); });
            if (issuer) issuers.push_back(std::move(*issuer));
        }
    }
    if (issued_by_extra_authority(*server_pem, issuers, extra_ca_file_, host_of(*address))) {
        args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
    }
}

// ---- UI-thread work ----

void WebWindow::eval(std::string script) {
    queue_->push([script = to_utf16(script)](WebWindow& window) {
        if (window.web_view_) window.web_view_->ExecuteScript(script.c_str(), nullptr);
    });
}

void WebWindow::run_tasks() {
    for (auto& task : queue_->take()) task(*this);
}

void WebWindow::fit_web_view() {
    if (!controller_ || !frame_ || !frame_->hwnd()) return;
    RECT bounds{};
    GetClientRect(frame_->hwnd(), &bounds);
    controller_->put_Bounds(bounds);
}

void WebWindow::handle_frame_event(const WindowEvent& event) {
    if (event.kind != WindowEvent::Kind::Destroyed) {
        events_.on_window_event(*this, event);
        return;
    }
    auto keep_alive = shared_from_this();  // the host may drop its reference below
    menu_bar_.reset();
    if (queue_) queue_->close();
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    events_.on_window_event(*this, event);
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

// WebView2 can open its developer tools but offers no call to close them: a second toggle
// brings the open window forward, and the user closes it.
void WebWindow::toggle_devtools() {
    if (!web_view_) return;
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(web_view_->get_Settings(settings.put())) && settings)
        settings->put_AreDevToolsEnabled(TRUE);
    web_view_->OpenDevToolsWindow();
}

}  // namespace quarnel::host::win32
