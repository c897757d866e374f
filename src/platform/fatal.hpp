#pragma once
#include <string_view>

namespace quarnel::platform {

inline constexpr int kFatalExitCode = 101;

// Writes the message and a line break to standard error, shows it in an error box where a
// person can see one (Windows), and ends the process with exit code 101: no clean-up of
// windows.
[[noreturn]] void fatal_exit(std::string_view message);

}  // namespace quarnel::platform
