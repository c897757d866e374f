#include "platform/os_error.hpp"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quarnel::platform {

std::string os_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code last_os_error() {
#ifdef _WIN32
    return {static_cast<int>(::GetLastError()), std::system_category()};
#else
    return {errno, std::system_category()};
#endif
}

}  // namespace quarnel::platform
