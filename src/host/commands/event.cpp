// host:event.*: events between pages and native code.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> event_commands() { return {}; }

}  // namespace quarnel::host::commands
