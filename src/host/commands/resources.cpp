// host:resources.*: native objects a page holds (images, menus, tray icons) by id.
//   close {rid}: the page lets go of the object. A menu object comes out of the menu it is an
//   item of, so that closing it takes it away; an image's pixels stay with the menu items and
//   tray icons that show them, and count against the page until the last of those goes.
#include "host/commands/args.hpp"
#include "host/native_menu.hpp"

namespace quarnel::host::commands {

namespace {
HostCommandResult close(const HostCommandCall& c) {
    auto id = id_arg<ResourceId>(c.args, "rid");
    if (!id) return unexpected(id.error());
    auto table = c.app.resources(c.call.window_label);
    if (auto item = table->get<NativeMenu>(*id)) item->detach();
    if (!table->close(*id)) return unexpected(not_found("resource", *id));
    return json_text(nullptr);
}

constexpr HostCommand kCommands[] = {
    {"close", &close},
};
}  // namespace

std::span<const HostCommand> resources_commands() { return kCommands; }

}  // namespace quarnel::host::commands
