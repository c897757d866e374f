#include <system_error>

#include "platform/os_error.hpp"
#include "platform/private_directory.hpp"

namespace quarnel::platform {

// The user's temporary folder is not shared with other users on Windows.
Expected<void, std::string> create_private_directory(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return unexpected(os_error_text(error));
    return {};
}

}  // namespace quarnel::platform
