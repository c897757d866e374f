// host:image.*: native images a page holds.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> image_commands() { return {}; }

}  // namespace quarnel::host::commands
