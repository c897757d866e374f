#include "host/win32/web_window.hpp"

#include <shellscalingapi.h>

#include <cmath>

#include "host/page_call.hpp"
#include "host/win32/certificate_check.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/message_pump.hpp"
#include "host/win32/utf16.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host::win32 {

namespace {

// Posted to a window when its task queue gains work.
constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// Document-created scripts run in every frame; ours belong to the top one only.
std::wstring top_frame_only(const std::string& script) {
    return to_utf16("if (window === window.top) {\n" + script + "\n}");
}

// The page side of the transport: WebView2's web messages, strings both ways. Child frames
// can't post to the host (nothing enables it for them), so every message comes from the top
// document.
PageTransport web_message_transport() {
    return PageTransport{
        .post = "(function (w) { return function (text) { w.postMessage(text); }; })"
                "(window.chrome.webview)",
        .subscribe = "(function (w) { return function (callback) {"
                     " w.addEventListener('message', function (e) {"
                     " if (typeof e.data === 'string') { callback(e.data); } }); }; })"
                     "(window.chrome.webview)",
    };
}

int scaled(double logical, UINT dpi) {
    return static_cast<int>(std::lround(logical * dpi / kDefaultDpi));
}

// Outer size of a window whose client area is `width` × `height` physical pixels.
SIZE outer_for_client(HWND hwnd, LONG width, LONG height, UINT dpi) {
    RECT rect{0, 0, width, height};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void add_monitor(HMONITOR monitor, std::vector<Monitor>& monitors) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return;
    UINT dpi_x = kDefaultDpi, dpi_y = kDefaultDpi;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = kDefaultDpi;
    const RECT& area = info.rcMonitor;  // physical pixels: the process is DPI-aware
    monitors.push_back(Monitor{{area.left, area.top},
                               {static_cast<std::uint32_t>(area.right - area.left),
                                static_cast<std::uint32_t>(area.bottom - area.top)},
                               static_cast<double>(dpi_x) / kDefaultDpi});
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
    posted_ = PostMessageW(hwnd_, kRunTasks, 0, 0) != FALSE;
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

bool WebWindow::register_class(const wchar_t* name, HICON small, HICON big) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &WebWindow::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = big ? big : small;
    wc.hIconSm = small ? small : big;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW, whatever UNICODE says
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    return RegisterClassExW(&wc) != 0;
}

WebWindow::WebWindow(const WindowSettings& settings, BackendEvents& events,
                     std::filesystem::path ca)
    : label_(settings.label),
      events_(events),
      extra_ca_file_(std::move(ca)),
      min_inner_size_(settings.min_inner_size),
      resizable_(settings.resizable) {}

WebWindow::~WebWindow() {
    if (queue_) queue_->close();
    if (controller_) controller_->Close();
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);  // no message reaches this object again
        DestroyWindow(hwnd_);
    }
}

Expected<std::shared_ptr<WebWindow>, std::string> WebWindow::create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events) {
    std::shared_ptr<WebWindow> self(new WebWindow(settings, events, web.extra_ca_file));
    std::wstring title = to_utf16(settings.title);
    HWND hwnd = CreateWindowExW(0, web.window_class, title.c_str(), self->frame_style(),
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, GetModuleHandleW(nullptr), self.get());
    if (!hwnd) {
        return unexpected("cannot create the window: " +
                          hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    }
    self->queue_ = std::make_shared<TaskQueue>(hwnd);

    // The client area is given in logical pixels: scale it for the monitor the window is on.
    UINT dpi = self->dpi();
    SIZE outer = outer_for_client(hwnd, scaled(settings.inner_width, dpi),
                                  scaled(settings.inner_height, dpi), dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (auto attached = self->attach_web_view(web.environment, settings); !attached) {
        return unexpected(attached.error());
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd);
    self->fit_web_view();
    self->last_size_ = self->inner_size();
    self->last_position_ = self->outer_position();
    self->reporting_ = true;
    return self;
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
    HRESULT hr = environment->CreateCoreWebView2Controller(hwnd_, handler.get());
    if (FAILED(hr)) return unexpected("cannot create the web view: " + hresult_text(hr));
    if (!pump_until([&] { return result->done || !hwnd_; }) || !hwnd_) {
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
    connect_events();
    std::wstring address = to_utf16(settings.url.href());
    if (HRESULT navigated = web_view_->Navigate(address.c_str()); FAILED(navigated)) {
        return unexpected("cannot open " + settings.url.href() + ": " + hresult_text(navigated));
    }
    return {};
}

Expected<void, std::string> WebWindow::add_document_scripts(const WindowSettings& settings) {
    std::vector<std::wstring> scripts{top_frame_only(internals_script(web_message_transport()))};
    for (const auto& script : settings.main_frame_scripts) scripts.push_back(top_frame_only(script));

    // The scripts must be in place before the first navigation starts.
    struct Progress {
        std::size_t left = 0;
        HRESULT failure = S_OK;
    };
    auto progress = std::make_shared<Progress>();
    progress->left = scripts.size();
    for (const auto& script : scripts) {
        auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [progress](HRESULT hr, LPCWSTR) {
                if (FAILED(hr)) progress->failure = hr;
                --progress->left;
                return S_OK;
            });
        HRESULT hr = web_view_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler.get());
        if (FAILED(hr)) return unexpected("cannot add the page scripts: " + hresult_text(hr));
    }
    if (!pump_until([&] { return progress->left == 0 || !hwnd_; }) || !hwnd_) {
        return unexpected(std::string("the window was closed before its page scripts were added"));
    }
    if (FAILED(progress->failure)) {
        return unexpected("cannot add the page scripts: " + hresult_text(progress->failure));
    }
    return {};
}

void WebWindow::connect_events() {
    std::weak_ptr<WebWindow> weak = weak_from_this();
    EventRegistrationToken token{};
    web_view_->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                if (auto self = weak.lock()) self->handle_web_message(args);
                return S_OK;
            })
            .get(),
        &token);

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
}

// ---- page calls ----

void WebWindow::handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The address is the one WebView2 reports for the sending document; nothing in the
    // message itself decides who called.
    LPWSTR raw_source = nullptr;
    if (FAILED(args->get_Source(&raw_source))) {
        CoTaskMemFree(raw_source);
        return;
    }
    std::string source = take_co_string(raw_source);
    LPWSTR raw_text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&raw_text))) {
        CoTaskMemFree(raw_text);
        return;  // not one of ours: the internals script posts strings only
    }
    std::string text = take_co_string(raw_text);

    auto message = read_page_call(text);
    if (!message) {
        post_reply(message.error().id, false, message.error().text);
        return;
    }
    std::shared_ptr<TaskQueue> queue = queue_;
    std::int64_t id = message->id;
    Invoke call{.command = std::move(message->command),
                .payload = std::move(message->payload),
                .window_label = label_,
                .page_url = std::move(source),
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

void WebWindow::handle_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
    LPWSTR raw_uri = nullptr;
    if (FAILED(args->get_RequestUri(&raw_uri))) {
        CoTaskMemFree(raw_uri);
        return;
    }
    std::string host = host_of(take_co_string(raw_uri));
    ComPtr<ICoreWebView2Certificate> certificate;
    if (FAILED(args->get_ServerCertificate(certificate.put())) || !certificate) return;
    LPWSTR raw_pem = nullptr;
    if (FAILED(certificate->ToPemEncoding(&raw_pem))) {
        CoTaskMemFree(raw_pem);
        return;
    }
    std::string server_pem = take_co_string(raw_pem);

    std::vector<std::string> issuers;
    ComPtr<ICoreWebView2StringCollection> chain;
    UINT count = 0;
    if (SUCCEEDED(certificate->get_PemEncodedIssuerCertificateChain(chain.put())) && chain &&
        SUCCEEDED(chain->get_Count(&count))) {
        for (UINT i = 0; i < count; ++i) {
            LPWSTR raw_issuer = nullptr;
            if (SUCCEEDED(chain->GetValueAtIndex(i, &raw_issuer))) {
                issuers.push_back(take_co_string(raw_issuer));
            } else {
                CoTaskMemFree(raw_issuer);
            }
        }
    }
    if (issued_by_extra_authority(server_pem, issuers, extra_ca_file_, host)) {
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

LRESULT CALLBACK WebWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // Messages arrive before CreateWindowExW returns: the window learns its handle here.
        auto* self = static_cast<WebWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<WebWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    // No exception may unwind into the system's dispatch code.
    try {
        return self->handle_message(message, wparam, lparam);
    } catch (...) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT WebWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
        case kRunTasks:
            run_tasks();
            return 0;
        case WM_SIZE:
            if (controller_) controller_->put_IsVisible(wparam != SIZE_MINIMIZED);
            fit_web_view();
            report_geometry();
            return 0;
        case WM_MOVE:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            report_geometry();
            return 0;
        case WM_GETMINMAXINFO:
            if (min_inner_size_ && hwnd) {
                UINT current = dpi();
                SIZE outer = outer_for_client(hwnd, scaled(min_inner_size_->first, current),
                                              scaled(min_inner_size_->second, current), current);
                auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
                info->ptMinTrackSize = POINT{outer.cx, outer.cy};
            }
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            events_.on_window_event(*this, WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
            break;  // DefWindowProc destroys the window
        case WM_DESTROY:
            handle_destroy();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void WebWindow::fit_web_view() {
    if (!controller_ || !hwnd_) return;
    RECT bounds{};
    GetClientRect(hwnd_, &bounds);
    controller_->put_Bounds(bounds);
}

void WebWindow::report_geometry() {
    if (!reporting_ || !hwnd_) return;
    Size size = inner_size();
    Position position = outer_position();
    if (!(position == last_position_)) {
        last_position_ = position;
        events_.on_window_event(*this, WindowEvent{WindowEvent::Kind::Moved, position, size});
    }
    if (!(size == last_size_)) {
        last_size_ = size;
        events_.on_window_event(*this, WindowEvent{WindowEvent::Kind::Resized, position, size});
    }
}

void WebWindow::handle_destroy() {
    auto keep_alive = shared_from_this();  // the host may drop its reference below
    if (queue_) queue_->close();
    if (controller_) controller_->Close();
    web_view_.reset();
    controller_.reset();
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    events_.on_window_event(*this, WindowEvent{WindowEvent::Kind::Destroyed, {}, {}});
}

// ---- geometry and state ----

UINT WebWindow::dpi() const {
    UINT value = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
    return value ? value : kDefaultDpi;
}

DWORD WebWindow::frame_style() const {
    if (fullscreen_ || !decorated_) return WS_POPUP;
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!resizable_) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

void WebWindow::apply_frame_style() {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    style = (style & ~(WS_OVERLAPPEDWINDOW | WS_POPUP)) | frame_style();
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string WebWindow::title() const {
    if (!hwnd_) return {};
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    int length = GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(0, length)));
    return to_utf8(text);
}

std::string WebWindow::current_url() const {
    LPWSTR source = nullptr;
    if (!web_view_ || FAILED(web_view_->get_Source(&source))) {
        CoTaskMemFree(source);
        return {};
    }
    return take_co_string(source);
}

Size WebWindow::inner_size() const {
    RECT rect{};
    if (!hwnd_ || !GetClientRect(hwnd_, &rect)) return {};
    return {static_cast<std::uint32_t>(std::max(0L, rect.right - rect.left)),
            static_cast<std::uint32_t>(std::max(0L, rect.bottom - rect.top))};
}

Position WebWindow::outer_position() const {
    RECT rect{};
    if (!hwnd_ || !GetWindowRect(hwnd_, &rect)) return {};
    return {rect.left, rect.top};
}

double WebWindow::scale_factor() const { return static_cast<double>(dpi()) / kDefaultDpi; }

bool WebWindow::is_maximized() const { return hwnd_ && IsZoomed(hwnd_); }
bool WebWindow::is_minimized() const { return hwnd_ && IsIconic(hwnd_); }
bool WebWindow::is_visible() const { return hwnd_ && IsWindowVisible(hwnd_); }
bool WebWindow::is_decorated() const { return hwnd_ && decorated_; }
bool WebWindow::is_fullscreen() const { return hwnd_ && fullscreen_; }

std::vector<Monitor> WebWindow::monitors() const {
    std::vector<Monitor> result;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            try {
                add_monitor(monitor, *reinterpret_cast<std::vector<Monitor>*>(data));
                return TRUE;
            } catch (...) {
                return FALSE;  // nothing may unwind into the system's enumeration
            }
        },
        reinterpret_cast<LPARAM>(&result));
    return result;
}

void WebWindow::set_inner_size(Size physical) {
    if (!hwnd_) return;
    SIZE outer = outer_for_client(hwnd_, static_cast<LONG>(physical.width),
                                  static_cast<LONG>(physical.height), dpi());
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebWindow::set_outer_position(Position physical) {
    if (!hwnd_) return;
    SetWindowPos(hwnd_, nullptr, physical.x, physical.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WebWindow::set_decorations(bool decorated) {
    if (!hwnd_ || decorated == decorated_) return;
    decorated_ = decorated;
    if (!fullscreen_) apply_frame_style();
}

void WebWindow::maximize() {
    if (hwnd_) ShowWindow(hwnd_, SW_MAXIMIZE);
}

void WebWindow::set_fullscreen(bool fullscreen) {
    if (!hwnd_ || fullscreen == fullscreen_) return;
    if (fullscreen) {
        // Borderless over the whole monitor the window is on; the placement comes back after.
        placement_before_fullscreen_.length = sizeof placement_before_fullscreen_;
        GetWindowPlacement(hwnd_, &placement_before_fullscreen_);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
        fullscreen_ = true;
        apply_frame_style();
        const RECT& area = info.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen_ = false;
        apply_frame_style();
        SetWindowPlacement(hwnd_, &placement_before_fullscreen_);
    }
}

void WebWindow::show_and_focus() {
    if (!hwnd_) return;
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd_);
}

void WebWindow::close() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

}  // namespace quarnel::host::win32
