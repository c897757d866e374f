// The documents of a Win32 web window: navigations, the page's calls, and what happens when
// the page's process dies.
#include <algorithm>
#include <string>

#include "host/page_call.hpp"
#include "host/win32/certificate_check.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/utf16.hpp"
#include "host/win32/web_window.hpp"
#include "platform/dialogs.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host::win32 {

namespace {

constexpr std::string_view kEngineStoppedMessage =
    "The web engine stopped unexpectedly and Quarnel must close. Start Quarnel again to go on.";

std::string host_of(const std::string& address) {
    auto parsed = url::parse(address);
    return parsed ? parsed->hostname() : std::string();
}

}  // namespace

void WebWindow::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    BOOL by_user = FALSE, redirected = FALSE;
    args->get_IsUserInitiated(&by_user);
    args->get_IsRedirected(&redirected);
    bool new_document = true;
    ComPtr<ICoreWebView2NavigationStartingEventArgs> held =
        ComPtr<ICoreWebView2NavigationStartingEventArgs>::share(args);
    if (auto with_kind = held.query<ICoreWebView2NavigationStartingEventArgs3>(
            IID_ICoreWebView2NavigationStartingEventArgs3)) {
        COREWEBVIEW2_NAVIGATION_KIND kind{};
        if (SUCCEEDED(with_kind->get_NavigationKind(&kind)))
            new_document = kind == COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    }
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    UINT64 id = 0;
    args->get_NavigationId(&id);
    // The shell's own built-in page (NavigateToString: about:blank, or a data: address on some
    // runtimes).
    if (built_in_loading_ && address &&
        (*address == "about:blank" || address->starts_with("data:text/html"))) {
        pending_navigation_ = id;
        started_.reset();
        if (core_) core_->load_started();
        return;
    }
    built_in_loading_ = false;  // anything else takes its place
    bool allowed = address && core_ &&
                   core_->navigation().allow_navigation(core::NavigationRequest{
                       .url = *address,
                       .user_initiated = by_user != FALSE,
                       .redirect = redirected != FALSE,
                       .main_frame = true,
                       .new_document = new_document,
                   });
    if (!allowed) {
        args->put_Cancel(TRUE);
        return;
    }
    pending_navigation_ = id;
    started_.emplace(id, *address);
    if (core_) core_->load_started();
}

void WebWindow::content_loading(bool error_page) {
    // The new document has taken over: what waited for the old one is dropped with it.
    pending_navigation_.reset();
    held_for_document_.clear();
    // The engine's own error page runs no script of ours.
    document_key_.reset();
    awaiting_key_ = !error_page;
    // The engine's error page for the try that failed may commit after the built-in page
    // was asked for.
    const bool built_in = !error_page && std::exchange(built_in_loading_, false);
    if (!built_in && !error_page) committed_url_ = current_url();
    if (!error_page) {
        hide_hang_bar();
        hang_waiting_ = false;
    }
    using Document = core::WindowCore::Document;
    core_->document_committed(error_page ? Document::EngineError
                              : built_in ? Document::BuiltIn
                                         : Document::App);
}

// WebView2 reports a page that has stopped answering for a while; the person chooses, and the
// page keeps running meanwhile.
void WebWindow::show_hang_bar() {
    if (!hang_bar_ || hang_bar_->visible()) return;
    auto words = core::hang_bar_words(app_name_);
    auto label = [](std::string text) {
        std::replace(text.begin(), text.end(), '_', '&');  // the mnemonic, as Win32 marks it
        return to_utf16(text);
    };
    hang_bar_->show(to_utf16(words.message), label(words.reload), label(words.wait));
    fit_web_view();
}

// WebView2 reports a hung page again every few seconds: the person's Wait holds until the
// page runs a script again, the only sign that it answers.
void WebWindow::wait_for_page() {
    hide_hang_bar();
    if (!web_view_ || hang_waiting_) return;
    hang_waiting_ = true;
    std::weak_ptr<WebWindow> weak = weak_from_this();
    auto answered = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [weak](HRESULT, LPCWSTR) {
            if (auto self = weak.lock()) self->hang_waiting_ = false;
            return S_OK;
        });
    if (FAILED(web_view_->ExecuteScript(L"0", answered.get()))) hang_waiting_ = false;
}

void WebWindow::hide_hang_bar() {
    if (!hang_bar_ || !hang_bar_->visible()) return;
    hang_bar_->hide();
    fit_web_view();
}

void WebWindow::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = TRUE;
    UINT64 id = 0;
    if (!args || FAILED(args->get_IsSuccess(&success)) || FAILED(args->get_NavigationId(&id)))
        return;
    // A superseded navigation may end after the next one started: that one is still on its
    // way, and what waits for its document keeps waiting.
    if (pending_navigation_ && *pending_navigation_ != id) return;
    // A navigation that never committed (cancelled, failed before a response, turned into a
    // download) left the document in place: what waited for it goes now.
    pending_navigation_.reset();
    for (auto& send : std::exchange(held_for_document_, {})) send();
    load_failed(id, success != FALSE, args);
    if (core_) core_->load_ended();
}

// The app's own top-level load that failed: the window core decides what shows.
void WebWindow::load_failed(std::uint64_t id, bool success,
                            ICoreWebView2NavigationCompletedEventArgs* args) {
    auto started = std::exchange(started_, std::nullopt);
    if (success || !core_ || !started || started->first != id) return;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) return;
    // HTTP error statuses come with the server's own page, a success here.
    (void)core_->load_failed(started->second, load_failure_of(status),
                             !network_ || network_->available());
}

// ---- what the window core asks of this window ----

std::string WebWindow::CorePlatform::title() const {
    auto* frame = window_.frame_.get();
    return frame && frame->hwnd() ? frame->title() : std::string();
}

void WebWindow::CorePlatform::set_title(const std::string& title) {
    auto* frame = window_.frame_.get();
    if (frame && frame->hwnd()) SetWindowTextW(frame->hwnd(), to_utf16(title).c_str());
}

// The page is made here; about:blank with an opaque origin, where the document script installs
// nothing.
bool WebWindow::CorePlatform::show_built_in(const core::PageRecovery::Show& page) {
    if (!window_.web_view_) return false;
    window_.built_in_loading_ =
        SUCCEEDED(window_.web_view_->NavigateToString(to_utf16(page.html).c_str()));
    return window_.built_in_loading_;
}

void WebWindow::CorePlatform::start_timer(Timer timer, std::chrono::milliseconds wait) {
    if (window_.frame_) window_.frame_->start_timer(static_cast<unsigned>(timer), wait);
}

void WebWindow::CorePlatform::stop_timer(Timer timer) {
    if (window_.frame_) window_.frame_->stop_timer(static_cast<unsigned>(timer));
}

void WebWindow::CorePlatform::run_script(const std::string& script) {
    std::weak_ptr<WebWindow> weak = window_.weak_from_this();
    window_.to_document([weak, script = to_utf16(script)] {
        auto window = weak.lock();
        if (window && window->web_view_) window->web_view_->ExecuteScript(script.c_str(), nullptr);
    });
}

// WebView2 runs scripts in order.
bool WebWindow::CorePlatform::after_page_scripts(std::function<void()> done) {
    if (!window_.web_view_ || !window_.frame_ || !window_.frame_->hwnd()) return false;
    HRESULT hr = window_.web_view_->ExecuteScript(
        L"void 0", make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
                       IID_ICoreWebView2ExecuteScriptCompletedHandler,
                       [done = std::move(done)](HRESULT, LPCWSTR) {
                           done();
                           return S_OK;
                       })
                       .get());
    return SUCCEEDED(hr);
}

void WebWindow::CorePlatform::destroy() {
    if (window_.frame_) window_.frame_->destroy();
}

void WebWindow::CorePlatform::release() {
    window_.menu_bar_.reset();
    window_.release_web_view();
}

void WebWindow::to_document(std::function<void()> send) {
    if (pending_navigation_) {
        held_for_document_.push_back(std::move(send));
        return;
    }
    send();
}

namespace {

// The document script's key: 32 lowercase hex digits, then a space.
bool starts_with_a_document_key(std::string_view text) {
    constexpr std::size_t kKeyLength = 32;
    if (text.size() <= kKeyLength || text[kKeyLength] != ' ') return false;
    return std::all_of(text.begin(), text.begin() + kKeyLength,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

void WebWindow::handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The address is the one WebView2 reports for the sending document; nothing in the
    // message itself decides who called.
    auto source = read_co_string([&](LPWSTR* out) { return args->get_Source(out); });
    // Not one of ours unless a string: the internals script posts strings only.
    auto text = read_co_string([&](LPWSTR* out) { return args->TryGetWebMessageAsString(out); });
    if (!source || !text || !core_) return;
    // The document script speaks first in a document, before anything of the page's own: its
    // key, bound to the document that came last, or that the document's origin is opaque.
    // A key of the window's script from the current address is taken once. A call with any
    // other key has no document left to answer; a call with none is any other page's.
    if (*text == kOpaqueDocumentNotice) {
        awaiting_key_ = false;
        return;
    }
    if (text->starts_with(kDocumentKeyNotice)) {
        std::string_view rest = std::string_view(*text).substr(kDocumentKeyNotice.size());
        if (awaiting_key_ && rest.size() > window_key_.size() + 1 &&
            rest.starts_with(window_key_) && rest[window_key_.size()] == ' ' &&
            *source == current_url()) {
            awaiting_key_ = false;
            document_key_ = std::string(rest.substr(window_key_.size() + 1));
        }
        return;
    }
    if (document_key_ && text->size() > document_key_->size() &&
        text->starts_with(*document_key_) && (*text)[document_key_->size()] == ' ') {
        text->erase(0, document_key_->size() + 1);
    } else if (starts_with_a_document_key(*text)) {
        // A document script's call from a document that has been replaced (or one making up a
        // key): its document is gone, and a reply would reach the current one, whose own call
        // of the same number it could settle.
        return;
    } else {
        source->clear();  // any other page
    }

    std::weak_ptr<WebWindow> weak = weak_from_this();
    (void)core_->page_message(*text, std::move(*source), [weak](std::string reply) {
        auto self = weak.lock();
        if (!self) return;
        self->to_document([weak, reply = to_utf16(reply)] {
            auto window = weak.lock();
            if (window && window->web_view_)
                window->web_view_->PostWebMessageAsString(reply.c_str());
        });
    });
}

// The page's process died: its document is gone, and the window would stay blank. The last
// address is loaded again once; if the page dies again within a minute, the person is told
// and the window closes as if they had closed it, so the window state is kept. When the whole
// browser process is gone the web view can't be used again at all.
void WebWindow::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        if (!hang_waiting_) show_hang_bar();
        return;
    }
    const bool page_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    hide_hang_bar();
    const bool engine_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!page_gone && !engine_gone) return;  // a frame's or a helper's process: the page stays

    if (page_gone && web_view_ && core_) {
        core_->process_gone(committed_url_.empty() ? current_url() : committed_url_);
        return;
    }
    std::weak_ptr<WebWindow> weak = weak_from_this();
    // Not inside WebView2's handler: the box runs a loop of its own.
    core_->queue()->push([weak] {
        platform::show_error_box(kEngineStoppedMessage);
        if (auto self = weak.lock(); self && self->frame_) self->frame_->close();
    });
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

}  // namespace quarnel::host::win32
