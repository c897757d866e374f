// host:app.*: what the application says about itself.
#include "host/commands/host_command.hpp"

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
HostCommandResult listener_not_delivered(const HostCommandCall&) {
    return unexpected(std::string("application events are not delivered to pages yet"));
}

constexpr HostCommand kCommands[] = {
    {"bundle_type", &bundle_type},
    {"host_version", &host_version},
    {"identifier", &identifier},
    {"name", &name},
    {"register_listener", &listener_not_delivered},
    {"remove_listener", &listener_not_delivered},
    {"supports_multiple_windows", &supports_multiple_windows},
    {"version", &version},
};
}  // namespace

std::span<const HostCommand> app_commands() { return kCommands; }

}  // namespace quarnel::host::commands
