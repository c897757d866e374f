#include <cstdlib>

#include "platform/temp_dir.hpp"

namespace quarnel::platform {

Expected<std::filesystem::path, std::string> temp_dir() {
    const char* from_env = std::getenv("TMPDIR");
    if (from_env != nullptr && *from_env != '\0') {
        return std::filesystem::path(from_env);
    }
    return std::filesystem::path("/tmp");
}

}  // namespace quarnel::platform
