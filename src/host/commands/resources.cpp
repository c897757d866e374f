// host:resources.*: native objects a page holds.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> resources_commands() { return {}; }

}  // namespace quarnel::host::commands
