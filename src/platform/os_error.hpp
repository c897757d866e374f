#pragma once
// Text for an operating-system error, in the form the update pages show:
// "<system message> (os error <code>)".
#include <string>
#include <system_error>

namespace quarnel::platform {

std::string os_error_text(const std::error_code& error);

// The calling thread's last system error (errno, or GetLastError on Windows).
std::error_code last_os_error();

}  // namespace quarnel::platform
