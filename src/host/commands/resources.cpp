// host:resources.*: native objects a page holds (images, menus, tray icons) by id.
#include "host/commands/args.hpp"

namespace quarnel::host::commands {

namespace {
HostCommandResult close(const HostCommandCall& c) {
    auto id = id_arg<ResourceId>(c.args, "rid");
    if (!id) return unexpected(id.error());
    if (!c.app.resources(c.call.window_label)->close(*id))
        return unexpected(not_found("resource", *id));
    return json_text(nullptr);
}

constexpr HostCommand kCommands[] = {
    {"close", &close},
};
}  // namespace

std::span<const HostCommand> resources_commands() { return kCommands; }

}  // namespace quarnel::host::commands
