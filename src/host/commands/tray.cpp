// host:tray.*: the tray icon.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> tray_commands() { return {}; }

}  // namespace quarnel::host::commands
