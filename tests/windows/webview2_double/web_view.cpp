/*
 * Stands in for the web view a host drives: it checks each API call, reports it to the harness and
 * tracks navigation, scripts, messages and history without rendering a page. Host navigations are
 * built by host_navigation and given to start_navigation; the one under way sits in pending_,
 * while document_ describes the current page. Asynchronous results are posted to the UI thread's
 * queue with a reference that keeps the view alive. The view may close before such a task runs, so
 * script and message tasks look at life_ again.
 */
#include "web_view.hpp"

#include <algorithm>
#include <regex>

#include "controller.hpp"
#include "download.hpp"
#include "text.hpp"

namespace quarnel::webview2_double {

namespace {

// A URI the runtime accepts: a scheme, a colon, something after it.
bool is_absolute_uri(const std::string& uri) {
    // "about:blank" matches and "example.com" does not, having no colon. "localhost:8080" passes
    // as well, with "localhost" read as the scheme.
    static const std::regex pattern("^[A-Za-z][A-Za-z0-9+.-]*:.+$");
    return std::regex_match(uri, pattern);
}

}  // namespace

// settings_ is made from the member life_ because the parameter has been moved from by then; life_
// must stay declared before settings_.
WebView::WebView(std::shared_ptr<ViewLife> life)
    : ComObject("ICoreWebView2"), life_(std::move(life)), settings_(make<Settings>(life_)) {
    // Before the first navigation the view shows the initial empty document.
    document_.uri = "about:blank";
}

void WebView::last_release() { close(); }

HRESULT WebView::get_Settings(ICoreWebView2Settings** out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return settings_.copy_to(out);
}

HRESULT WebView::get_Source(LPWSTR* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return co_string(document_.uri, out);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!uri) return E_POINTER;
    std::string address = to_utf8(uri);
    // A refused address returns before the report and leaves a navigation under way untouched.
    if (!is_absolute_uri(address)) return E_INVALIDARG;
    // Whether the host's window shows already: a host that places its window after the first
    // navigation starts shows it in the wrong place first.
    bool parent_visible = false;
    // The controller is found by comparing view addresses; if no registered controller owns this
    // view, parentVisible stays false.
    for (Controller* controller : Runtime::get().controllers()) {
        if (&controller->web_view() == this)
            parent_visible = IsWindowVisible(controller->parent()) != FALSE;
    }
    Runtime::get().report("navigate",
                          {{"view", view()}, {"uri", address}, {"parentVisible", parent_visible}});
    start_navigation(host_navigation(address, COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT));
    return S_OK;
}

// The reference: a new document made of `html` (at most 2 MiB), whose address is about:blank.
// The page is reported whole, so that a test can read what the host showed.
HRESULT WebView::NavigateToString(LPCWSTR html) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!html) return E_POINTER;
    std::string text = to_utf8(html);
    // Counted in UTF-8 bytes after conversion: 2,097,152 bytes pass and one more is refused, so a
    // character such as "é" counts as two.
    if (text.size() > 2 * 1024 * 1024) return E_INVALIDARG;
    Runtime::get().report("navigate-to-string", {{"view", view()}, {"html", text}});
    start_navigation(host_navigation("about:blank", COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT));
    return S_OK;
}

// Navigations through the API count as the user's own.
std::shared_ptr<Navigation> WebView::host_navigation(std::string uri,
                                                     COREWEBVIEW2_NAVIGATION_KIND kind) {
    auto navigation = std::make_shared<Navigation>();
    navigation->uri = std::move(uri);
    navigation->user_initiated = true;
    navigation->from_host = true;
    navigation->kind = kind;
    // The built-in page is the host's own text; nothing is asked of the engine for it.
    navigation->hold = Runtime::get().engine() && navigation->uri != "about:blank";
    // The rule's parts are copied into the navigation, so a later set_address_rule does not alter
    // one already built. A reload or a history step looks its address up here again.
    if (const AddressRule* rule = Runtime::get().address_rule(navigation->uri)) {
        navigation->redirects = rule->redirects;
        navigation->fail = rule->fail;
        navigation->certificate_error = rule->certificate_error;
    }
    return navigation;
}

HRESULT WebView::Reload() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // The address comes from document_, so a reload during a navigation goes to the current page
    // and not to the pending target.
    Runtime::get().report("reload", {{"view", view()}, {"uri", document_.uri}});
    start_navigation(host_navigation(document_.uri, COREWEBVIEW2_NAVIGATION_KIND_RELOAD));
    return S_OK;
}

// Unlike Reload(), this neither checks that the view is usable nor sends a "reload" report.
void WebView::reload_from_browser() {
    start_navigation(host_navigation(document_.uri, COREWEBVIEW2_NAVIGATION_KIND_RELOAD));
}

HRESULT WebView::Stop() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    Runtime::get().report("stop", {{"view", view()}, {"navigating", pending_ != nullptr}});
    // pending_ is emptied at once, so the view no longer counts as navigating when Stop() returns.
    // The completion is posted so that the host's handlers do not run inside its own call.
    if (auto stopped = std::exchange(pending_, nullptr)) {
        Runtime::get().post([self = self(), stopped] {
            self->complete(stopped, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        });
    }
    return S_OK;
}

HRESULT WebView::get_CanGoBack(BOOL* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, !history_.empty() && history_index_ > 0);
}

HRESULT WebView::get_CanGoForward(BOOL* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Adding to the index avoids size() - 1, which would wrap around on an empty history. With
    // three entries, index 1 gives 2 < 3 and true; index 2 gives false.
    return give(out, !history_.empty() && history_index_ + 1 < history_.size());
}

HRESULT WebView::GoBack() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    Runtime::get().report("go-back", {{"view", view()}});
    // With nowhere to go back to, the call still succeeds; the harness has its report, but no
    // navigation starts.
    if (history_.empty() || history_index_ == 0) return S_OK;
    auto navigation =
        host_navigation(history_[history_index_ - 1], COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD);
    // Only the target is noted here and history_index_ stays put: from index 2 the navigation
    // carries target 1 while the index still reads 2.
    navigation->history_target = history_index_ - 1;
    start_navigation(navigation);
    return S_OK;
}

HRESULT WebView::GoForward() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    Runtime::get().report("go-forward", {{"view", view()}});
    if (history_.empty() || history_index_ + 1 >= history_.size()) return S_OK;
    auto navigation =
        host_navigation(history_[history_index_ + 1], COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD);
    navigation->history_target = history_index_ + 1;
    start_navigation(navigation);
    return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script,
                               ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!script) return E_POINTER;
    // Holds a reference until the task has run, as the host may release its own right after the
    // call. The script text is copied for the same reason.
    auto held = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    Runtime::get().post([self = self(), text = std::wstring(script), held] {
        if (self->life_->gone()) {
            Runtime::get().report(
                "executed-script",
                {{"view", self->view()}, {"text", to_utf8(text)}, {"document", "dropped"}});
            return;
        }
        // During a navigation the script runs in the new document.
        if (self->pending_) {
            self->pending_->waiting.push_back([self, text, held] { self->run_script(text, held); });
            return;
        }
        self->run_script(text, held);
    });
    return S_OK;
}

void WebView::run_script(std::wstring script,
                         Ref<ICoreWebView2ExecuteScriptCompletedHandler> handler) {
    // Needed again because a script that waited for a navigation can outlive the view. A dropped
    // script is reported, but its handler is not invoked.
    if (life_->gone()) {
        Runtime::get().report(
            "executed-script",
            {{"view", view()}, {"text", to_utf8(script)}, {"document", "dropped"}});
        return;
    }
    Runtime::get().report("executed-script", {{"view", view()},
                                              {"text", to_utf8(script)},
                                              {"document", document_.number},
                                              {"uri", document_.uri}});
    if (!handler) return;
    // While the page hangs, the script is still reported as executed; only the answer is kept
    // back, until page_answers() delivers it.
    if (hung_) {
        unanswered_.push_back([handler] { handler->Invoke(S_OK, L"null"); });
        return;
    }
    // No script is evaluated, so the result is the JSON text null whatever the script was.
    handler->Invoke(S_OK, L"null");
}

void WebView::page_answers() {
    // Cleared before the answers go out, so that a script run from one of those handlers is
    // answered directly. The reference in keep covers a handler that releases the host's last one,
    // and the exchange lets the loop walk a list that nothing else appends to.
    hung_ = false;
    auto keep = self();
    for (auto& answer : std::exchange(unanswered_, {})) answer();
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!script) return E_POINTER;
    // Ids count up from "1" and are not reused after a removal, so an old id cannot name a newer
    // script.
    std::string id = std::to_string(++scripts_added_);
    scripts_.push_back(Script{id, to_utf8(script)});
    Runtime::get().report("added-script",
                          {{"view", view()}, {"id", id}, {"text", scripts_.back().text}});
    auto held =
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    // In force once WebView2 says so: a document that comes before then runs without it.
    Runtime::get().post([self = self(), held, id] {
        if (self->life_->gone()) return;
        // Looked up by id because the script may have been removed, or the vector reallocated,
        // since the call. A removed script gets no "script-in-force" report, yet the handler below
        // still receives its id.
        for (auto& added : self->scripts_) {
            if (added.id != id) continue;
            added.in_force = true;
            Runtime::get().report("script-in-force", {{"view", self->view()}, {"id", id}});
        }
        if (held) held->Invoke(S_OK, to_utf16(id).c_str());
    });
    return S_OK;
}

HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!id) return E_POINTER;
    std::string key = to_utf8(id);
    auto found = std::find_if(scripts_.begin(), scripts_.end(),
                              [&](const Script& script) { return script.id == key; });
    // Noted before the erase, which invalidates the iterator. An unknown id is no error: the call
    // returns S_OK and the report says found is false.
    bool known = found != scripts_.end();
    if (known) scripts_.erase(found);
    Runtime::get().report("removed-script", {{"view", view()}, {"id", key}, {"found", known}});
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!json) return E_POINTER;
    std::string text = to_utf8(json);
    // Parsed only to validate it; the host's original text is what goes on, with spacing and key
    // order intact.
    if (Json::parse(text, nullptr, false).is_discarded()) return E_INVALIDARG;
    post_message(std::move(text), true);
    return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    if (!text) return E_POINTER;
    post_message(to_utf8(text), false);
    return S_OK;
}

void WebView::post_message(std::string text, bool json) {
    // Discarded when the view navigates between the post and its receipt.
    std::string dropped = pending_                                  ? "navigating"
                          : !settings_->flag("IsWebMessageEnabled") ? "web messages disabled"
                                                                    : "";
    Runtime::get().post([self = self(), text = std::move(text), json, dropped] {
        Json fields = {{"view", self->view()}, {"text", text}, {"json", json}};
        // A reason found at the time of the call takes precedence over "closed". The document
        // number, by contrast, is read when the task runs, so it names the page current at that
        // moment.
        if (dropped.empty() && self->life_->gone()) {
            fields["reason"] = "closed";
        } else if (!dropped.empty()) {
            fields["reason"] = dropped;
        }
        fields["document"] =
            fields.contains("reason") ? Json("dropped") : Json(self->document_.number);
        Runtime::get().report("posted-message", fields);
    });
}

HRESULT WebView::OpenDevToolsWindow() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // With AreDevToolsEnabled off the call still succeeds, and only the report's opened field
    // tells the difference.
    Runtime::get().report("devtools",
                          {{"view", view()}, {"opened", settings_->flag("AreDevToolsEnabled")}});
    return S_OK;
}

HRESULT WebView::get_DocumentTitle(LPWSTR* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return co_string(document_.uri, out);  // a page without a <title> shows its address
}

HRESULT WebView::get_BrowserProcessId(UINT32* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // The double runs inside the host's process and has no browser process of its own to name.
    return give(out, GetCurrentProcessId());
}

HRESULT WebView::get_ContainsFullScreenElement(BOOL* out) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    return give(out, FALSE);
}

void WebView::close() {
    // Both Close() and the last release can lead here, so the guard marks the view closed and cuts
    // its navigation once. The exchange empties pending_ before done runs, and done may be unset.
    if (!life_->closed) {
        life_->closed = true;
        if (auto cut = std::exchange(pending_, nullptr); cut && cut->done) {
            cut->done({{"error", "the web view was closed"}});
        }
    }
    events_.close();
    settings_->events().close();
    // The host may still hold a download after the list lets go of it, so its events are closed
    // first.
    for (auto& download : downloads_) download->events().close();
    downloads_.clear();
}

// Unlike close(), this leaves the events and downloads in place. Calls that check usable() fail
// from here on.
void WebView::browser_exited() {
    life_->dead = true;
    if (auto cut = std::exchange(pending_, nullptr); cut && cut->done) {
        cut->done({{"error", "the browser process exited"}});
    }
}

Ref<DownloadOperation> WebView::find_download(int id) const {
    for (const auto& download : downloads_) {
        if (download->id() == id) return download;
    }
    // An unknown id gives an empty reference, which the caller has to test for.
    return nullptr;
}

// Makes no usable() check, so the harness can inspect a closed or dead view too; the two
// conditions appear as separate fields.
Json WebView::state() const {
    Json scripts = Json::array();
    for (const auto& script : scripts_)
        scripts.push_back({{"id", script.id}, {"text", script.text}});
    Json downloads = Json::array();
    for (const auto& download : downloads_) downloads.push_back(download->state_json());
    return {{"view", view()},
            {"uri", document_.uri},
            {"document", document_.number},
            {"errorPage", document_.error_page},
            {"navigating", pending_ != nullptr},
            {"closed", life_->closed},
            {"dead", life_->dead},
            {"scripts", scripts},
            {"history", history_},
            {"settings", settings_->snapshot()},
            {"handlers", events_.counts()},
            {"downloads", downloads}};
}

}  // namespace quarnel::webview2_double
