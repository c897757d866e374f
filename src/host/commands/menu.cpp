// host:menu.*: native menus.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> menu_commands() { return {}; }

}  // namespace quarnel::host::commands
