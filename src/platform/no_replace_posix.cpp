/*
 * Creates and renames so that the test for an existing file and the change are one system call,
 * leaving no gap for another process to fill. A taken name is a normal result, not an error.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/no_replace.hpp"
#include "platform/os_error.hpp"

namespace quarnel::platform {

Expected<NoReplace, std::string> create_new_file(const std::filesystem::path& path) {
    // With O_EXCL even a dangling symbolic link at the path counts as taken.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return NoReplace::Exists;
        return unexpected(os_error_text(last_os_error()));
    }
    ::close(fd);
    return NoReplace::Done;
}

Expected<NoReplace, std::string> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return NoReplace::Done;
    }
    if (errno == EEXIST) return NoReplace::Exists;
    // Some file systems and older kernels lack the flag; a hard link is the portable way.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return unexpected(os_error_text(last_os_error()));
    }
#endif
    // link refuses an existing target by itself. Until the old name is removed, both names refer
    // to the same file.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return NoReplace::Exists;
        return unexpected(os_error_text(last_os_error()));
    }
    ::unlink(from.c_str());
    return NoReplace::Done;
}

}  // namespace quarnel::platform
