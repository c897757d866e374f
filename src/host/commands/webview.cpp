// host:webview.*: the web views of the windows.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

std::span<const HostCommand> webview_commands() { return {}; }

}  // namespace quarnel::host::commands
