/*
 * Reads GetLastError directly, so call it before another API call replaces the value.
 */
#include <windows.h>

#include "platform/os_error.hpp"

namespace quarnel::platform {

std::error_code last_os_error() {
    return {static_cast<int>(::GetLastError()), std::system_category()};
}

}  // namespace quarnel::platform
