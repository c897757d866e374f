#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only.hpp"

namespace quarnel::platform {

bool is_read_only_file(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;  // missing: may be created
    // No write bit at all stands for the read-only attribute; it holds even for root.
    return (info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

}  // namespace quarnel::platform
