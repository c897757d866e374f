// host:path.*: path rules and the standard folders.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> path_commands() { return {}; }

}  // namespace quarnel::host::commands
