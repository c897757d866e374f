/*
 * Formats an error as its message followed by its number.
 */
#include "platform/os_error.hpp"

namespace quarnel::platform {

std::string os_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace quarnel::platform
