/*
 * Parses one JSON line, carries out the command it names and answers under the command's id.
 * run_command builds the reply and turns exceptions into error answers, while run picks the branch
 * by name. A few commands work on the runtime or the host's window alone; the rest need a web view
 * that is not gone. Some branches answer at once, others pass the reply on to a view or a
 * navigation, which then has the duty to call it.
 */
#include "commands.hpp"

#include <memory>

#include "controller.hpp"
#include "download.hpp"
#include "runtime.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

std::optional<int> web_error_status(const Json& value) {
    // A number is taken as it is, without a look at the table; a name must match an entry exactly.
    if (value.is_number_integer()) return value.get<int>();
    for (const auto& entry : kWebErrorStatusNames) {
        if (value == entry.name) return entry.value;
    }
    return std::nullopt;
}

namespace {

// The controller a command names with "view", or the newest one still open.
Controller* target(const Json& command) {
    const auto& controllers = Runtime::get().controllers();
    if (command.contains("view")) {
        int wanted = command.at("view").get<int>();
        for (Controller* controller : controllers) {
            if (controller->view() == wanted) return controller;
        }
        // A view number that matches nothing gives null rather than falling back to the newest
        // view, so a command never acts on a different view than the one named.
        return nullptr;
    }
    return controllers.empty() ? nullptr : controllers.back();
}

AddressRule address_rule(const Json& command) {
    AddressRule rule;
    rule.redirects = command.value("redirects", std::vector<std::string>{});
    if (command.contains("fail")) {
        rule.fail = web_error_status(command.at("fail"));
        // run_command turns this into an error answer, so a misspelt name does not pass for a
        // navigation without a failure.
        if (!rule.fail) throw std::invalid_argument("unknown web error status");
    }
    if (command.contains("certificateError"))
        rule.certificate_error = command.at("certificateError");
    return rule;
}

void run(const std::string& name, const Json& command, Reply reply) {
    if (name == "set-address") {
        // at() throws when "uri" is missing, and the command is then answered with that error.
        Runtime::get().set_address_rule(command.at("uri").get<std::string>(),
                                        address_rule(command));
        return reply(Json::object());
    }
    // Handled before a target is looked up, so with no open view it answers with an empty list
    // instead of an error.
    if (name == "state") {
        Json views = Json::array();
        for (Controller* controller : Runtime::get().controllers()) {
            Json view = controller->web_view().state();
            view["controller"] = controller->state();
            views.push_back(view);
        }
        return reply({{"views", views}});
    }
    Controller* controller = target(command);
    if (!controller) return reply({{"error", "no such web view"}});
    WebView& view = controller->web_view();
    // Comes before the check for a view that is gone, so the window can still be asked to close
    // after its view has died. "posted" says only that the message was queued, not that the window
    // closed.
    if (name == "close-window") {
        // As the person would: the host's window gets WM_CLOSE.
        bool posted = PostMessageW(controller->parent(), WM_CLOSE, 0, 0) != FALSE;
        return reply({{"posted", posted}});
    }
    if (view.life()->gone()) return reply({{"error", "the web view is gone"}});
    // Host handlers that run during the command may close the view and drop their references; this
    // one keeps the controller alive until the branch has finished.
    Ref<Controller> keep = controller->self();
    if (name == "navigate" || name == "external-scheme") {
        Navigation navigation;
        navigation.uri = command.at("uri").get<std::string>();
        navigation.user_initiated = command.value("userInitiated", false);
        AddressRule rule = address_rule(command);
        // A rule stored by set-address applies only if the command gives none of the three keys
        // itself. One key is enough to set the whole stored rule aside: with just "fail", the
        // stored redirects are not used either.
        if (!command.contains("redirects") && !command.contains("fail") &&
            !command.contains("certificateError")) {
            if (const AddressRule* known = Runtime::get().address_rule(navigation.uri))
                rule = *known;
        }
        navigation.redirects = rule.redirects;
        navigation.fail = rule.fail;
        navigation.certificate_error = rule.certificate_error;
        // The navigation carries the answer with it, so this branch sends none of its own.
        navigation.done = reply;
        navigation.hold = command.value("hold", false);
        if (name == "external-scheme") {
            // Filled in if LaunchingExternalUriScheme fires; a handler of NavigationStarting
            // may cancel before it does.
            navigation.outcome = {{"externalScheme", false}, {"promptShown", false}};
        }
        view.navigate_from_page(std::move(navigation));
    } else if (name == "release-navigation") {
        reply({{"released", view.release_navigation(command)}});
    } else if (name == "page-message") {
        view.page_message(command, reply);
    } else if (name == "new-window") {
        view.new_window(command, reply);
    } else if (name == "permission") {
        view.permission(command, reply);
    } else if (name == "child-frame") {
        view.child_frame(command, reply);
    } else if (name == "frame-navigate") {
        view.frame_navigation(command, reply);
    } else if (name == "key") {
        controller->key(command, reply);
    } else if (name == "download") {
        view.download(command, reply);
    } else if (name == "download-progress" || name == "download-end") {
        auto download = view.find_download(command.at("download").get<int>());
        if (!download) return reply({{"error", "no such download"}});
        // Progress and end are refused once a download has ended, so it cannot end twice.
        if (!download->in_progress()) return reply({{"error", "the download has ended"}});
        if (name == "download-progress") {
            return reply(
                download->progress(command.value("bytes", INT64{0}), command.value("text", "")));
        }
        // A missing state means completed, and any other text than "completed" means interrupted.
        // A missing or unknown reason leaves the network failure set below.
        bool completed = command.value("state", "completed") == "completed";
        auto reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
        for (const auto& entry : kDownloadInterruptReasonNames) {
            if (command.value("reason", "") == entry.name) {
                reason = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(entry.value);
            }
        }
        download->end(completed ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                                : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                      reason);
        // Answered after StateChanged, which end() posted.
        Runtime::get().post([download, reply] { reply(download->state_json()); });
    } else if (name == "page-answers") {
        view.page_answers();
        reply({{"answered", true}});
    } else if (name == "process-failed") {
        // Every other kind of failure concerns the target view alone.
        if (command.at("kind") != "browser-process-exited")
            return view.process_failed(command, reply);
        // The browser process serves every view of the environment: each one hears of it, then
        // all of them are dead.
        Environment& environment = controller->environment();
        // The references are collected before any view is told, because a host handler may close
        // controllers and so change the runtime's list in the middle of the loop.
        std::vector<Ref<Controller>> affected;
        for (Controller* other : Runtime::get().controllers()) {
            if (&other->environment() == &environment) affected.push_back(other->self());
        }
        // The views get an empty reply, as the command as a whole is answered once, below, with
        // the number of views affected.
        for (auto& other : affected) other->web_view().process_failed(command, [](Json) {});
        for (auto& other : affected) other->web_view().browser_exited();
        environment.browser_exited();
        reply({{"views", affected.size()}});
    } else {
        reply({{"error", "unknown command"}});
    }
}

}  // namespace

void run_command(const std::string& line) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // fails the next check. Such a line is only reported, since there is no command to answer.
    Json command = Json::parse(line, nullptr, false);
    if (!command.is_object() || !command.contains("cmd") || !command.at("cmd").is_string()) {
        Runtime::get().report("error", {{"text", "malformed command"}, {"line", line}});
        return;
    }
    std::int64_t id = command.value("id", std::int64_t{0});
    // All copies of the reply share this flag, so the first answer wins and later ones are
    // dropped. If a branch answers and then throws, the harness still gets a single answer for
    // that id.
    auto answered = std::make_shared<bool>(false);
    Reply reply = [id, answered](Json fields) {
        if (std::exchange(*answered, true)) return;
        Runtime::get().send_reply(id, std::move(fields));
    };
    try {
        run(command.at("cmd").get<std::string>(), command, reply);
    } catch (const std::exception& error) {
        Runtime::get().report("error", {{"text", error.what()}, {"line", line}});
        // Has no effect if the command was answered before the exception; the report above goes
        // out either way.
        reply({{"error", error.what()}});
    }
}

}  // namespace quarnel::webview2_double
