#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/private_directory.hpp"

namespace quarnel::platform {

Expected<void, std::string> create_private_directory(const std::filesystem::path& dir) {
    std::error_code error;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return unexpected(os_error_text(error));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return unexpected(os_error_text(last_os_error()));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return unexpected(os_error_text(last_os_error()));
    const std::string refused = "refusing to use the folder " + dir.string() + ": ";
    if (!S_ISDIR(info.st_mode)) return unexpected(refused + "it is not a plain folder");
    if (info.st_uid != ::geteuid()) return unexpected(refused + "it belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        return unexpected(refused + "other users may write to it");
    }
    return {};
}

}  // namespace quarnel::platform
