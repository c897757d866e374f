#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/private_directory.hpp"

namespace quarnel::platform {

namespace {
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

Expected<void, std::string> create_private_directory(const std::filesystem::path& dir) {
    std::error_code error;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return unexpected(os_error_text(error));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return unexpected(os_error_text(last_os_error()));
    }
    const std::string refused = "refusing to use the folder " + dir.string() + ": ";
    // Checked and tightened through one handle: a link put in its place is not followed, and
    // what is checked is what gets the mode.
    Fd folder{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return unexpected(refused + "it is not a plain folder");
        return unexpected(os_error_text(last_os_error()));
    }
    struct stat info {};
    if (::fstat(folder.fd, &info) != 0) return unexpected(os_error_text(last_os_error()));
    if (!S_ISDIR(info.st_mode)) return unexpected(refused + "it is not a plain folder");
    if (info.st_uid != ::geteuid()) return unexpected(refused + "it belongs to another user");
    // Another user may have put files in it already; one that could only look is closed.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        return unexpected(refused + "other users may write to it");
    }
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.fd, 0700) != 0) {
        return unexpected(os_error_text(last_os_error()));
    }
    return {};
}

}  // namespace quarnel::platform
