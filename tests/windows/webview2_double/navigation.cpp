// A navigation's steps, each posted on its own: NavigationStarting (again for each redirect),
// then a new document (SourceChanged, HistoryChanged, ContentLoading, the document-created
// scripts), DOMContentLoaded and NavigationCompleted; or a failure and its error page.
#include <algorithm>
#include <utility>

#include "certificate.hpp"
#include "commands.hpp"
#include "navigation_args.hpp"
#include "request_args.hpp"
#include "text.hpp"
#include "web_view.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

// Starts at 1, which leaves 0 free for an error page that has no navigation of its own; commit
// tests for it.
UINT64 next_navigation_id() {
    static UINT64 last = 0;
    return ++last;
}

namespace {

// A value without an entry comes back as its decimal text, so a report still shows it.
std::string name_of(int value, const EnumName* begin, const EnumName* end) {
    auto found = std::find_if(begin, end, [&](const EnumName& n) { return n.value == value; });
    return found == end ? std::to_string(value) : found->name;
}

std::string status_name(int status) {
    return name_of(status, std::begin(kWebErrorStatusNames), std::end(kWebErrorStatusNames));
}

std::string kind_name(COREWEBVIEW2_NAVIGATION_KIND kind) {
    return name_of(kind, std::begin(kNavigationKindNames), std::end(kNavigationKindNames));
}

std::string scheme_of(const std::string& uri) {
    std::string scheme = uri.substr(0, uri.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

std::string host_of(const std::string& uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string::npos) return "";
    auto start = scheme_end + 3;
    auto end = uri.find_first_of("/?#", start);
    std::string authority = uri.substr(start, end == std::string::npos ? end : end - start);
    return authority.substr(authority.rfind('@') == std::string::npos ? 0
                                                                      : authority.rfind('@') + 1);
}

std::string origin_of(const std::string& uri) {
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string::npos) return "";
    auto path = uri.find_first_of("/?#", scheme_end + 3);
    return uri.substr(0, path);
}

}  // namespace

// Schemes the browser shows itself; the rest belong to other programs.
bool is_browser_scheme(const std::string& uri) {
    std::string scheme = scheme_of(uri);
    for (const char* own : {"http", "https", "about", "data", "file", "blob", "edge"}) {
        if (scheme == own) return true;
    }
    return false;
}

// Moved into shared ownership because the posted steps all work on one object and recognise it by
// its pointer.
void WebView::navigate_from_page(Navigation request) {
    start_navigation(std::make_shared<Navigation>(std::move(request)));
}

// Makes the navigation the one in `pending_` at once, while everything the host can see is posted.
// Later steps compare `pending_` with their own navigation, and a mismatch tells them that they
// were superseded or ended.
void WebView::start_navigation(std::shared_ptr<Navigation> navigation) {
    navigation->id = next_navigation_id();
    navigation->outcome["navigationId"] = navigation->id;
    // A newer navigation ends the one still pending.
    // The reference leaves open whether the superseded one's completion comes before the
    // next NavigationStarting or after it; the harness picks.
    auto superseded = std::exchange(pending_, navigation);
    // Needed because the superseded navigation's queued steps return silently once `pending_` has
    // changed; this is what still gives it a NavigationCompleted and its requester an answer.
    auto end_superseded = [self = self(), superseded] {
        self->complete(superseded, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    };
    // The completion is posted either here or after the new navigation's first step; the order of
    // the posts is the order the host sees.
    if (superseded && !Runtime::get().superseded_completes_late())
        Runtime::get().post(end_superseded);
    Runtime::get().post([self = self(), navigation] { self->navigation_starting(navigation, 0); });
    if (superseded && Runtime::get().superseded_completes_late())
        Runtime::get().post(end_superseded);
}

// Fires NavigationStarting for one address. Step 0 is the requested one and step n is redirects[n
// - 1]: a request for A with redirects B and C runs steps 0, 1 and 2, all under the same
// navigation id.
void WebView::navigation_starting(std::shared_ptr<Navigation> navigation, std::size_t step) {
    if (pending_ != navigation || life_->gone()) return;
    if (step > 0) navigation->uri = navigation->redirects[step - 1];
    auto args = make<NavigationStartingArgs>();
    args->uri = navigation->uri;
    args->user_initiated = navigation->user_initiated;
    args->redirected = step > 0;
    args->id = navigation->id;
    args->kind = navigation->kind;
    // Keeps the view alive through the event, since a handler may release the host's last
    // reference.
    auto keep = self();
    events_.fire<ICoreWebView2NavigationStartingEventHandler>(
        "NavigationStarting", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
    // Reported after the handlers, so that it can include whether they cancelled.
    Runtime::get().report("navigation-starting", {{"view", view()},
                                                  {"uri", navigation->uri},
                                                  {"navigationId", navigation->id},
                                                  {"userInitiated", navigation->user_initiated},
                                                  {"redirected", step > 0},
                                                  {"kind", kind_name(navigation->kind)},
                                                  {"fromHost", navigation->from_host},
                                                  {"cancel", args->cancel != FALSE}});
    if (pending_ != navigation) return;  // a handler started another one, or closed the view
    if (args->cancel) {
        navigation->outcome["cancelled"] = true;
        // Cleared now so that nothing takes this navigation for a running one; its completion
        // follows as a step of its own.
        pending_ = nullptr;
        Runtime::get().post([self = self(), navigation] {
            self->complete(navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        });
        return;
    }
    Runtime::get().post([self = self(), navigation, step] {
        // Checked again, as another navigation may have begun or the view may have closed while
        // this step was queued.
        if (self->pending_ != navigation || self->life_->gone()) return;
        // Redirects run out first, so the scheme, certificate and hold branches judge the final
        // address. With two redirects, steps 0 and 1 post the next start and step 2 falls through
        // to the other branches.
        if (step < navigation->redirects.size()) {
            self->navigation_starting(navigation, step + 1);
        } else if (!is_browser_scheme(navigation->uri)) {
            self->external_scheme(navigation);
        } else if (navigation->certificate_error) {
            self->certificate_error(navigation);
        } else if (navigation->hold) {
            // It stays in `pending_` as well: the two must still agree when release_navigation is
            // called, or the hold was superseded.
            self->held_ = navigation;
            Runtime::get().report("navigation-held", {{"view", self->view()},
                                                      {"navigationId", navigation->id},
                                                      {"uri", navigation->uri},
                                                      {"fromHost", navigation->from_host},
                                                      {"kind", kind_name(navigation->kind)}});
            // The harness gets its answer now, since the release comes by a later command. The
            // exchange empties `done`, so end won't answer a second time.
            if (auto done = std::exchange(navigation->done, nullptr))
                done({{"held", true}, {"navigationId", navigation->id}});
        } else {
            self->arrive(navigation);
        }
    });
}

// The engine's outcome for the held navigation: its document (at the address it ended on,
// perhaps a server's error answer), a failure with the runtime's error page, or no document at
// all (a download, a stop).
bool WebView::release_navigation(const Json& command) {
    // A command that names another navigation leaves the held one in place. Without an id,
    // whichever is held is released.
    if (command.contains("navigationId") && held_ &&
        command.at("navigationId").get<UINT64>() != held_->id)
        return false;
    // The hold is given up even when the next check finds it superseded; start_navigation has then
    // already arranged its completion.
    auto navigation = std::exchange(held_, nullptr);
    if (!navigation || pending_ != navigation || life_->gone()) return false;
    navigation->hold = false;
    if (command.contains("uri")) navigation->uri = command.at("uri").get<std::string>();
    // 0 means that no status was given; complete then reports 200 for a success and 0 for a
    // failure.
    navigation->http_status = command.value("httpStatus", 0);
    if (command.contains("fail")) {
        navigation->fail = web_error_status(command.at("fail"));
        // A name without a matching status must still fail: left empty, `fail` would make arrive
        // commit a document.
        if (!navigation->fail) navigation->fail = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    }
    if (!command.value("asDownload", false) && !command.value("aborted", false)) {
        arrive(navigation);
        return true;
    }
    // No document comes: the one shown stays.
    pending_ = nullptr;
    // `load_failed` isn't set, so complete puts up no error page. This holds even if the command
    // also contains "fail".
    complete(navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    return true;
}

// The server answered: its document, or the failure a test chose for it.
void WebView::arrive(std::shared_ptr<Navigation> navigation) {
    // commit takes the navigation out of `pending_` itself. A failure does it here and goes to
    // complete first: NavigationCompleted comes before the error page, which `load_failed` asks
    // for.
    if (!navigation->fail) return commit(navigation, false);
    pending_ = nullptr;
    navigation->load_failed = true;
    complete(navigation, false, *navigation->fail);
}

// The server's certificate is refused: the host may allow it, cancel, or leave the runtime to
// show its warning page.
void WebView::certificate_error(std::shared_ptr<Navigation> navigation) {
    // The optional must be set, as navigation_starting has checked. Emptying it means the error is
    // dealt with once.
    Json described = *std::exchange(navigation->certificate_error, std::nullopt);
    auto args = make<CertificateErrorArgs>();
    args->uri = navigation->uri;
    args->certificate = make<Certificate>(described);
    if (described.contains("status")) {
        const Json& status = described.at("status");
        // The command may give the status by name or by number; without a match the arguments keep
        // their initial status.
        for (const auto& entry : kWebErrorStatusNames) {
            if (status == entry.name || status == entry.value) {
                args->status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(entry.value);
            }
        }
    }
    // Host with port plus the certificate itself: the same certificate on another host, or a new
    // one on this host, raises the event again.
    std::pair<std::string, std::string> allowance{host_of(navigation->uri),
                                                  args->certificate->pem()};
    // Allowed once, allowed for the rest of the session (until the host clears it).
    if (std::find(allowed_certificates_.begin(), allowed_certificates_.end(), allowance) !=
        allowed_certificates_.end()) {
        return arrive(navigation);
    }
    auto keep = self();
    events_.fire<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
        "ServerCertificateErrorDetected", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2ServerCertificateErrorDetectedEventArgs*>(args.get()));
    // The host's choice is read inside this callback, after the handlers are through, not straight
    // after fire. The captures keep the view, the navigation and the arguments alive until then.
    args->gate->after_handlers([self = self(), navigation, args, allowance] {
        std::string action = name_of(args->action, std::begin(kServerCertificateErrorActionNames),
                                     std::end(kServerCertificateErrorActionNames));
        Runtime::get().report("certificate-error-result", {{"view", self->view()},
                                                           {"uri", navigation->uri},
                                                           {"status", status_name(args->status)},
                                                           {"action", action}});
        navigation->outcome["certificateAction"] = action;
        // The choice has been reported, but it has no further effect on a navigation that was
        // superseded meanwhile.
        if (self->pending_ != navigation || self->life_->gone()) return;
        switch (args->action) {
            case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW:
                self->allowed_certificates_.push_back(allowance);
                self->arrive(navigation);
                return;
            // Ends without `load_failed`, so the document on show stays. The default branch sets
            // it and gets the error page.
            case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL:
                self->pending_ = nullptr;
                self->complete(navigation, false, args->status);
                return;
            default:
                Runtime::get().report("prompt-shown", {{"view", self->view()},
                                                       {"kind", "certificate-warning"},
                                                       {"uri", navigation->uri}});
                self->pending_ = nullptr;
                navigation->load_failed = true;
                self->complete(navigation, false, args->status);
                return;
        }
    });
}

HRESULT WebView::ClearServerCertificateErrorActions(
    ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler* handler) {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    // Takes effect during the call; the posted handler only announces it. From here the next
    // certificate error for a host allowed earlier fires the event again.
    allowed_certificates_.clear();
    Runtime::get().report("certificate-actions-cleared", {{"view", view()}});
    auto held =
        Ref<ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler>::share(handler);
    Runtime::get().post([self = self(), held] {
        // `held` is tested because the host may pass no handler.
        if (held && !self->life_->gone()) held->Invoke(S_OK);
    });
    return S_OK;
}

// Another program's scheme: the host may cancel, or the runtime asks the person.
void WebView::external_scheme(std::shared_ptr<Navigation> navigation) {
    auto args = make<ExternalUriSchemeArgs>();
    args->uri = navigation->uri;
    // `document_` is still the page the request came from, as nothing has been committed. A
    // navigation the host started has no such page.
    args->initiating_origin = navigation->from_host ? "" : origin_of(document_.uri);
    args->user_initiated = navigation->user_initiated;
    auto keep = self();
    events_.fire<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
        "LaunchingExternalUriScheme", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(args.get()));
    // As with certificates, the decision is read only once the handlers are through.
    args->gate->after_handlers([self = self(), navigation, args] {
        bool cancel = args->cancel != FALSE;
        Runtime::get().report(
            "external-scheme-result",
            {{"view", self->view()}, {"uri", navigation->uri}, {"cancel", cancel}});
        if (!cancel) {
            Runtime::get().report(
                "prompt-shown",
                {{"view", self->view()}, {"kind", "external-scheme"}, {"uri", navigation->uri}});
        }
        navigation->outcome["externalScheme"] = true;
        navigation->outcome["cancel"] = cancel;
        navigation->outcome["promptShown"] = !cancel;
        // If a newer navigation has taken over, start_navigation sees to this one's completion, so
        // it isn't completed twice.
        if (self->pending_ != navigation) return;
        self->pending_ = nullptr;
        // The document stays; the navigation ends without one, as aborted whether or not the
        // host cancelled the launch.
        self->complete(navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    });
}

// Replaces the document and tells the host. A normal document must still be the pending
// navigation; an error page comes after its navigation was completed and taken out of `pending_`,
// so it skips that test and leaves any newer navigation alone.
void WebView::commit(std::shared_ptr<Navigation> navigation, bool error_page) {
    if (!error_page) {
        if (pending_ != navigation) return;
        pending_ = nullptr;
    }
    if (life_->gone()) return abandon(navigation);
    auto keep = self();
    // Compared before `document_` is overwritten on the next line.
    bool source_changed = navigation->uri != document_.uri;
    document_ = Document{++documents_made_, navigation->uri, error_page, {}};
    // A render process's error page (no navigation of its own) takes the place of the entry.
    if (navigation->id == 0) {
    } else if (navigation->history_target) {
        // Going back or forward only moves the index; the entries on both sides stay.
        history_index_ = *navigation->history_target;
    } else if (navigation->kind != COREWEBVIEW2_NAVIGATION_KIND_RELOAD || history_.empty()) {
        // A new address drops the entries ahead of the current one: with A, B, C at index 0, going
        // to D leaves A, D at index 1. An empty list skips the cut, because the resize would add a
        // blank entry.
        if (!history_.empty()) history_.resize(history_index_ + 1);
        history_.push_back(navigation->uri);
        history_index_ = history_.size() - 1;
    }
    if (source_changed) {
        auto args = make<SourceChangedArgs>(TRUE);
        events_.fire<ICoreWebView2SourceChangedEventHandler>(
            "SourceChanged", static_cast<ICoreWebView2*>(this),
            static_cast<ICoreWebView2SourceChangedEventArgs*>(args.get()));
    }
    auto loading = make<ContentLoadingArgs>(error_page ? TRUE : FALSE, navigation->id);
    events_.fire<ICoreWebView2ContentLoadingEventHandler>(
        "ContentLoading", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.get()));
    // Each event may lead a handler to close the view, so this is tested again before going on.
    if (life_->gone()) return abandon(navigation);
    events_.fire<ICoreWebView2HistoryChangedEventHandler>(
        "HistoryChanged", static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    if (life_->gone()) return abandon(navigation);
    // Error pages are the runtime's own: no script of the host runs in them.
    if (!error_page) {
        // The list is fixed here: a script added or removed later changes later documents, not
        // this one.
        for (const auto& script : scripts_)
            if (script.in_force) document_.scripts.push_back(script.id);
    }
    Runtime::get().report("document", {{"view", view()},
                                       {"number", document_.number},
                                       {"uri", document_.uri},
                                       {"errorPage", error_page},
                                       {"navigationId", navigation->id},
                                       {"scripts", document_.scripts}});
    navigation->outcome["document"] = document_.number;
    // Taken out of the navigation before they run, so the loop in complete finds none left and a
    // callback may touch `waiting`.
    for (auto& run : std::exchange(navigation->waiting, {})) run();
    // An error page ends here, as its NavigationCompleted has already fired and it gets no
    // DOMContentLoaded.
    if (error_page) {
        end(navigation);
        return;
    }
    Runtime::get().post([self = self(), navigation] { self->finish_loading(navigation); });
}

void WebView::finish_loading(std::shared_ptr<Navigation> navigation) {
    // `pending_` isn't tested: commit has emptied it, and a document that arrived finishes loading
    // even if another navigation has started since.
    if (life_->gone()) return abandon(navigation);
    auto keep = self();
    auto args = make<DomContentLoadedArgs>(navigation->id);
    events_.fire<ICoreWebView2DOMContentLoadedEventHandler>(
        "DOMContentLoaded", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2DOMContentLoadedEventArgs*>(args.get()));
    Runtime::get().post([self = self(), navigation] {
        self->complete(navigation, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    });
}

// Where a navigation's outcome is told, good or bad, to the host and then to the harness. It
// doesn't look at `pending_`; callers have cleared or replaced it before.
void WebView::complete(std::shared_ptr<Navigation> navigation, bool success, int status) {
    if (life_->gone()) return abandon(navigation);
    auto keep = self();
    auto args = make<NavigationCompletedArgs>();
    // A server's error answer has its document, yet the navigation is no success.
    if (success && navigation->http_status >= 400) success = false;
    args->success = success ? TRUE : FALSE;
    args->status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
    args->id = navigation->id;
    // A status given by the harness wins: 404 is passed on with success false. Without one, a
    // success shows 200 and a failure 0.
    args->http_status = navigation->http_status ? navigation->http_status : (success ? 200 : 0);
    events_.fire<ICoreWebView2NavigationCompletedEventHandler>(
        "NavigationCompleted", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.get()));
    Runtime::get().report("navigation-completed", {{"view", view()},
                                                   {"uri", navigation->uri},
                                                   {"navigationId", navigation->id},
                                                   {"userInitiated", navigation->user_initiated},
                                                   {"redirected", !navigation->redirects.empty()},
                                                   {"isSuccess", success},
                                                   {"httpStatusCode", args->http_status},
                                                   {"webErrorStatus", status_name(status)}});
    navigation->outcome["uri"] = navigation->uri;
    navigation->outcome["isSuccess"] = success;
    navigation->outcome["webErrorStatus"] = status_name(status);
    // The harness isn't answered yet: commit calls end after the error page is up, so the outcome
    // also holds that document's number. Posting keeps the page a step after NavigationCompleted.
    if (navigation->load_failed) {
        // The runtime's error page for the address that failed.
        Runtime::get().post([self = self(), navigation] { self->commit(navigation, true); });
        return;
    }
    // Scripts that waited for a document that never came run in the one that stayed.
    for (auto& run : std::exchange(navigation->waiting, {})) run();
    end(navigation);
}

// No event fires for a view that is gone; the harness still gets its answer.
void WebView::abandon(std::shared_ptr<Navigation> navigation) {
    // The requester waits on `done`, so a closed view must answer too; the scripts in `waiting`
    // aren't run.
    navigation->outcome["error"] = "the web view is gone";
    end(navigation);
}

// Answers the requester once: the exchange leaves `done` empty, so a repeated call, or one for a
// navigation already answered when it was held, does nothing more.
void WebView::end(std::shared_ptr<Navigation> navigation) {
    navigation->load_failed = false;
    if (auto done = std::exchange(navigation->done, nullptr)) done(navigation->outcome);
}

}  // namespace quarnel::webview2_double
