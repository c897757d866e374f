#pragma once
// The host's own page commands, named "host:<family>.<command>". Each family keeps its commands
// in a file of its own; a call reaches them only after the access check let it through.
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "host/invoke.hpp"
#include "platform/expected.hpp"

namespace quarnel::host::commands {

struct HostCommandCall {
    const App& app;
    const Invoke& call;
    // The call's argument object; empty when the page sent none or sent bytes.
    const nlohmann::json& args;
};

// Resolves the page's call with a JSON text, or rejects it with a text.
using HostCommandResult = Expected<std::string, std::string>;
using HostCommandFn = HostCommandResult (*)(const HostCommandCall&);
// A command whose work runs off the UI thread: it keeps a copy of the call's responder and
// settles the call when the work is done, from whichever thread that is.
using LaterCommandFn = void (*)(const HostCommandCall&, const Responder& responder);

// Exactly one of `run` and `run_later`.
struct HostCommand {
    std::string_view name;  // the part after "<family>."
    HostCommandFn run = nullptr;
    LaterCommandFn run_later = nullptr;
};

// One list per family, each in commands/<family>.cpp, sorted by name.
std::span<const HostCommand> app_commands();
std::span<const HostCommand> event_commands();
std::span<const HostCommand> image_commands();
std::span<const HostCommand> menu_commands();
std::span<const HostCommand> path_commands();
std::span<const HostCommand> resources_commands();
std::span<const HostCommand> tray_commands();
std::span<const HostCommand> webview_commands();
std::span<const HostCommand> window_commands();

// nullptr when the host has no command of that full name ("host:window.title").
const HostCommand* find_host_command(std::string_view name);

// Compact JSON; text that isn't UTF-8 is replaced rather than thrown on.
std::string json_text(const nlohmann::json& value);

// Removes the calling page's listener named by `eventId`.
HostCommandResult remove_page_listener(const HostCommandCall& call);

}  // namespace quarnel::host::commands
