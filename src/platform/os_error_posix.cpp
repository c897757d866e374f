/*
 * Reads errno directly, so call it before anything else can overwrite it.
 */
#include <cerrno>

#include "platform/os_error.hpp"

namespace quarnel::platform {

std::error_code last_os_error() { return {errno, std::system_category()}; }

}  // namespace quarnel::platform
