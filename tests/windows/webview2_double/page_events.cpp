// Events a page or the runtime starts, driven by the harness: web messages, new windows,
// permission requests, child frames and process failures.
#include <algorithm>

#include "controller.hpp"
#include "navigation_args.hpp"
#include "request_args.hpp"
#include "text.hpp"
#include "web_view.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

namespace {

// Turns a name from a harness command into its enum value by linear search; the first match wins.
// An unknown name gives nullopt, so callers can tell it from a real value of 0.
template <std::size_t N>
std::optional<int> value_named(const EnumName (&names)[N], const std::string& name) {
    for (const auto& entry : names) {
        if (name == entry.name) return entry.value;
    }
    return std::nullopt;
}

// The reverse of value_named, for reports. A value missing from the table comes out as its decimal
// number, so 99 without an entry becomes "99" and the report still shows what the host set.
template <std::size_t N>
std::string name_of(const EnumName (&names)[N], int value) {
    for (const auto& entry : names) {
        if (entry.value == value) return entry.name;
    }
    return std::to_string(value);
}

}  // namespace

// Delivers a message to the host or drops it for the first reason that applies. The checks run
// from the sender to the document to the settings, so a stale document is reported as such even
// when web messages are disabled too. Each path replies exactly once.
void WebView::page_message(const Json& command, Reply reply) {
    Json from = command.value("from", Json("top"));
    auto drop = [&](const std::string& reason) {
        Runtime::get().report("page-message-dropped",
                              {{"view", view()}, {"from", from}, {"reason", reason}});
        reply({{"delivered", false}, {"reason", reason}});
    };
    // The host never enabled web messages for frames: a child frame can't reach it.
    if (from == "child") return drop("child frame");
    // A page can post a message and be replaced before it arrives. With document 3 current, a
    // message from 2 is dropped, while one from 3 goes on. A sender given as "top" carries no
    // number and skips this comparison.
    if (from.is_number_integer() && from.get<int>() != document_.number) {
        return drop("document " + from.dump() + " is no longer current");
    }
    // Integers that get here already match the current document, so only other kinds of value are
    // left to reject.
    if (!from.is_number_integer() && from != "top") return drop("unknown sender " + from.dump());
    if (document_.error_page) return drop("error page");
    if (!settings_->flag("IsWebMessageEnabled")) return drop("web messages disabled");

    // Stays empty for a message given as JSON, which makes TryGetWebMessageAsString fail for it.
    std::optional<std::string> text;
    std::string json;
    if (command.contains("text")) {
        text = command.at("text").get<std::string>();
        // Wrapping the text in Json before dumping adds the quotes and escapes: the text hi
        // becomes "hi" with its quotes, which is what get_WebMessageAsJson returns.
        json = Json(*text).dump();
    } else {
        json = command.at("json").dump();
    }
    // With an engine behind the harness, the address of the document that really sent it.
    auto args = make<WebMessageReceivedArgs>(command.value("source", document_.uri), json, text);
    // A handler may drop the host's last reference to this view, so one is held until the function
    // is done with its members.
    auto keep = self();
    events_.fire<ICoreWebView2WebMessageReceivedEventHandler>(
        "WebMessageReceived", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
    reply({{"delivered", true}, {"document", document_.number}});
}

// Asks the host what to do with a page's request for a window. A supplied web view is navigated to
// the address; with none, handled set means nothing opens; with neither, a popup is reported.
void WebView::new_window(const Json& command, Reply reply) {
    auto args = make<NewWindowRequestedArgs>();
    args->uri = command.at("uri").get<std::string>();
    args->name = command.value("name", "");
    args->user_initiated = command.value("userInitiated", true) ? TRUE : FALSE;
    // A request counts as coming from the main frame only if the command gives neither a frame
    // name nor a frame source. A frameSource alone is enough to make it an iframe, even with an
    // empty name.
    args->source_frame =
        make<FrameInfo>(command.value("frameName", ""), command.value("frameSource", document_.uri),
                        static_cast<UINT32>(command.value("frameId", 0)),
                        command.value("frameName", "").empty() && !command.contains("frameSource")
                            ? COREWEBVIEW2_FRAME_KIND_MAIN_FRAME
                            : COREWEBVIEW2_FRAME_KIND_IFRAME);
    auto keep = self();
    events_.fire<ICoreWebView2NewWindowRequestedEventHandler>(
        "NewWindowRequested", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.get()));
    // The host may take a deferral and answer later, so all that reads the answer sits in this
    // callback. It captures the view, the arguments and the reply by value because the locals here
    // may be gone by then.
    args->gate->after_handlers([self = self(), args, reply] {
        bool handled = args->handled != FALSE;
        bool new_window_set = static_cast<bool>(args->new_window);
        Json result = {{"view", self->view()},
                       {"uri", args->uri},
                       {"handled", handled},
                       {"newWindowSet", new_window_set},
                       {"deferred", args->gate->taken()}};
        Runtime::get().report("new-window-result", result);
        // Tested before handled, so a supplied web view gets the address even if the host left
        // handled FALSE.
        if (new_window_set) {
            // The web view the host supplied shows the address.
            for (Controller* controller : Runtime::get().controllers()) {
                // Both sides are ICoreWebView2 pointers, so comparing them finds the controller
                // whose view the host passed. If none matches, nothing is navigated.
                if (static_cast<ICoreWebView2*>(&controller->web_view()) ==
                    args->new_window.get()) {
                    Navigation navigation;
                    navigation.uri = args->uri;
                    navigation.user_initiated = args->user_initiated != FALSE;
                    controller->web_view().navigate_from_page(std::move(navigation));
                }
            }
        } else if (!handled) {
            Runtime::get().report("popup-opened", {{"view", self->view()}, {"uri", args->uri}});
        }
        reply(result);
    });
}

// Raises a permission request and reports the host's decision. An unknown kind is answered with an
// error before any event fires.
void WebView::permission(const Json& command, Reply reply) {
    auto kind = value_named(kPermissionKindNames, command.at("kind").get<std::string>());
    if (!kind) {
        reply({{"error", "unknown permission kind"}});
        return;
    }
    auto args = make<PermissionRequestedArgs>();
    args->uri = command.value("uri", document_.uri);
    args->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(*kind);
    args->user_initiated = command.value("userInitiated", true) ? TRUE : FALSE;
    auto keep = self();
    events_.fire<ICoreWebView2PermissionRequestedEventHandler>(
        "PermissionRequested", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2PermissionRequestedEventArgs*>(args.get()));
    // State, handled and savesInProfile are read only here, since a host with a deferral can still
    // change them after its handler returns.
    args->gate->after_handlers([self = self(), args, reply] {
        Json result = {{"view", self->view()},
                       {"uri", args->uri},
                       {"kind", name_of(kPermissionKindNames, args->kind)},
                       {"state", name_of(kPermissionStateNames, args->state)},
                       {"savesInProfile", args->saves_in_profile != FALSE},
                       {"handled", args->handled != FALSE}};
        Runtime::get().report("permission-result", result);
        // Only the state decides whether a prompt appears: a host that allows or denies suppresses
        // it, while setting handled alone is reported but doesn't.
        if (args->state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
            Runtime::get().report("prompt-shown", {{"view", self->view()},
                                                   {"kind", "permission"},
                                                   {"permission", result["kind"]},
                                                   {"uri", args->uri}});
        }
        reply(result);
    });
}

// Raises no event to the host; it only records the frame, and the report doubles as the reply.
void WebView::child_frame(const Json& command, Reply reply) {
    // Document-created scripts run in child frames as well as in the top one.
    std::vector<std::string> scripts;
    // Entries not in force are skipped, so the list names just the scripts this frame would run,
    // in the order they are held.
    for (const auto& script : scripts_)
        if (script.in_force) scripts.push_back(script.id);
    // The counter goes up before it is used, so each call gets a new number: after frame 4 comes
    // frame 5, whichever document it is in.
    Json report = {{"view", view()},
                   {"document", document_.number},
                   {"frame", ++frames_made_},
                   {"uri", command.at("uri").get<std::string>()},
                   {"name", command.value("name", "")},
                   {"scripts", scripts}};
    Runtime::get().report("child-frame", report);
    reply(report);
}

// Works in up to two stages: the frame's navigation starting, then, for an address the browser
// doesn't handle itself, the launch of an external scheme. The reply has launchCancel only if the
// second stage was reached.
void WebView::frame_navigation(const Json& command, Reply reply) {
    auto args = make<NavigationStartingArgs>();
    args->uri = command.at("uri").get<std::string>();
    args->user_initiated = command.value("userInitiated", false) ? TRUE : FALSE;
    args->redirected = command.value("redirected", false) ? TRUE : FALSE;
    args->id = next_navigation_id();
    auto keep = self();
    // A view that is gone raises no event, yet the navigation is still reported, with cancel left
    // at FALSE.
    if (!life_->gone()) {
        events_.fire<ICoreWebView2NavigationStartingEventHandler>(
            "FrameNavigationStarting", static_cast<ICoreWebView2*>(this),
            static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
    }
    // Built after the handlers have run so that it holds their cancel decision.
    Json report = {{"view", view()},
                   {"uri", args->uri},
                   {"navigationId", args->id},
                   {"userInitiated", args->user_initiated != FALSE},
                   {"redirected", args->redirected != FALSE},
                   {"cancel", args->cancel != FALSE}};
    Runtime::get().report("frame-navigation-starting", report);
    // Checks the view's life again because a handler may have closed it in the meantime.
    if (args->cancel || life_->gone() || is_browser_scheme(args->uri)) return reply(report);
    // Another program's scheme in a frame: WebView2 asks the host before it would ask the
    // person, whichever frame it came from.
    auto launch = make<ExternalUriSchemeArgs>();
    launch->uri = args->uri;
    launch->initiating_origin = command.value("origin", "");
    launch->user_initiated = args->user_initiated;
    events_.fire<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
        "LaunchingExternalUriScheme", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(launch.get()));
    // The lambda is mutable because it adds launchCancel to its own copy of the report, which
    // keeps the first stage's values.
    launch->gate->after_handlers([self = self(), launch, report, reply]() mutable {
        bool cancel = launch->cancel != FALSE;
        Runtime::get().report("external-scheme-result",
                              {{"view", self->view()}, {"uri", launch->uri}, {"cancel", cancel}});
        if (!cancel) {
            Runtime::get().report(
                "prompt-shown",
                {{"view", self->view()}, {"kind", "external-scheme"}, {"uri", launch->uri}});
        }
        report["launchCancel"] = cancel;
        reply(report);
    });
}

// Raises ProcessFailed and, for an exited render process, goes on to put an error page in place.
// An unknown kind is refused, but an unknown reason just leaves the default, crashed.
void WebView::process_failed(const Json& command, Reply reply) {
    auto kind = value_named(kProcessFailedKindNames, command.at("kind").get<std::string>());
    if (!kind) {
        reply({{"error", "unknown process failure kind"}});
        return;
    }
    auto args = make<ProcessFailedArgs>();
    args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(*kind);
    if (command.contains("reason")) {
        auto reason =
            value_named(kProcessFailedReasonNames, command.at("reason").get<std::string>());
        if (reason) args->reason = static_cast<COREWEBVIEW2_PROCESS_FAILED_REASON>(*reason);
    }
    args->exit_code = command.value("exitCode", 1);
    // Overrides any reason in the command, so an unresponsive renderer can't be described as
    // crashed. hung_ is set before the event, so handlers already meet the view in its hung state.
    if (args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        args->reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE;
        hung_ = true;
    }
    auto keep = self();
    events_.fire<ICoreWebView2ProcessFailedEventHandler>(
        "ProcessFailed", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
    Runtime::get().report("process-failed", {{"view", view()}, {"kind", command.at("kind")}});
    // The life check comes after the event because a handler may close the view in response, and
    // then there is no document to replace.
    if (args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && !life_->gone()) {
        // A new render process shows an error page in place of the document.
        auto navigation = std::make_shared<Navigation>();
        navigation->uri = document_.uri;
        // The reply passes to the navigation, which is why this branch returns without calling it;
        // falling through would answer the command twice.
        navigation->done = reply;
        Runtime::get().post([self = self(), navigation] { self->commit(navigation, true); });
        return;
    }
    reply({{"view", view()}});
}

}  // namespace quarnel::webview2_double
