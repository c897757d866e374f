// host:app.*: what the application says about itself.
#include <utility>

#include "host/commands/args.hpp"

namespace quarnel::host::commands {

namespace {
// The version of this host framework, which pages may read beside the application's own.
constexpr std::string_view kHostVersion = "0.1.0";

HostCommandResult name(const HostCommandCall& c) { return json_text(c.app.package_info().name); }
HostCommandResult version(const HostCommandCall& c) {
    return json_text(c.app.package_info().version.text);
}
HostCommandResult identifier(const HostCommandCall& c) {
    return json_text(c.app.description().config.identifier);
}
// The shell runs from wherever it was copied or installed; the host doesn't know a bundle.
HostCommandResult bundle_type(const HostCommandCall&) { return json_text(nullptr); }
HostCommandResult host_version(const HostCommandCall&) { return json_text(kHostVersion); }
HostCommandResult supports_multiple_windows(const HostCommandCall&) { return json_text(true); }
// Application events by the names pages use for them.
constexpr std::pair<std::string_view, std::string_view> kAppEvents[] = {
    {"exitRequested", kAppExitRequestedEvent},
    {"focusChanged", kAppFocusChangedEvent},
};

HostCommandResult register_listener(const HostCommandCall& c) {
    auto event = choice_arg<std::string_view>(c.args, "event", kAppEvents);
    if (!event) return unexpected(event.error());
    auto callback = callback_arg(c.args, "handler");
    if (!callback) return unexpected(callback.error());
    auto id = c.app.events().listen_page(std::string(*event), c.call.window_label, *callback);
    if (!id) return unexpected(id.error());
    return json_text(*id);
}

HostCommandResult remove_listener(const HostCommandCall& c) { return remove_page_listener(c); }

constexpr HostCommand kCommands[] = {
    {"bundle_type", &bundle_type},
    {"host_version", &host_version},
    {"identifier", &identifier},
    {"name", &name},
    {"register_listener", &register_listener},
    {"remove_listener", &remove_listener},
    {"supports_multiple_windows", &supports_multiple_windows},
    {"version", &version},
};
}  // namespace

std::span<const HostCommand> app_commands() { return kCommands; }

}  // namespace quarnel::host::commands
