/*
 * Holds a regular file open and does all later work through its descriptor: measuring, reading and
 * starting. After opening, the path serves only as the name the program sees as its first
 * argument. Failures become text, from errno for the file calls and from the return value for the
 * posix_spawn family. A started child's pid is handed to the reaper.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/launchable_file.hpp"
#include "platform/os_error.hpp"

extern char** environ;

namespace quarnel::platform {

namespace {

std::string errno_text(int code) {
    return os_error_text(std::error_code(code, std::generic_category()));
}

}  // namespace

Expected<LaunchableFile, std::string> LaunchableFile::open(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; O_CLOEXEC
    // keeps the descriptor from leaking into programs started elsewhere in the process.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return unexpected(errno_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int code = errno ? errno : EINVAL;
        ::close(fd);
        return unexpected(errno_text(code));
    }
    return LaunchableFile(path, fd);
}

void LaunchableFile::close() {
    // The handle becomes -1 as it is closed, so closing again, or destroying the object
    // afterwards, does nothing.
    if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

Expected<std::uint64_t, std::string> LaunchableFile::size() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0) return unexpected(errno_text(errno));
    return static_cast<std::uint64_t>(info.st_size);
}

Expected<std::size_t, std::string> LaunchableFile::read_at(std::uint64_t offset,
                                                           std::span<std::byte> into) const {
    std::size_t filled = 0;
    while (filled < into.size()) {
        // pread leaves the descriptor's own position alone, so reads don't depend on earlier ones.
        // A short read continues where it stopped: with 60 of 100 bytes got, the next asks for 40
        // at offset + 60.
        ssize_t got = ::pread(static_cast<int>(handle_), into.data() + filled, into.size() - filled,
                              static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unexpected(errno_text(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

Expected<void, std::string> LaunchableFile::start(std::string_view argument,
                                                  ChildReaper& children) const {
    struct stat info {};
    const int fd = static_cast<int>(handle_);
    if (::fstat(fd, &info) != 0) return unexpected(errno_text(errno));
    // The mask drops the file-type bits and keeps the permissions, to which owner execute is
    // added: 0644 becomes 0744.
    if (::fchmod(fd, (info.st_mode & 07777) | S_IXUSR) != 0) return unexpected(errno_text(errno));

    // Started through our own descriptor, so the program is the file we hold whatever the
    // name points to now. A "#!" script is read by its interpreter through that same
    // descriptor, so the child keeps it open: a dup2 onto itself clears close-on-exec there only.
    std::string held = "/proc/self/fd/" + std::to_string(fd);
    std::string name = path_.string();
    std::string argument_text(argument);
    // argv wants writable, null-terminated strings, hence the local copies, which must live until
    // posix_spawn returns.
    char* argv[] = {name.data(), argument_text.data(), nullptr};
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) {
        return unexpected(errno_text(rc));
    }
    int rc = ::posix_spawn_file_actions_adddup2(&actions, fd, fd);
    pid_t pid = 0;
    if (rc == 0) rc = ::posix_spawn(&pid, held.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return unexpected(errno_text(rc));
    // Only a successful spawn has set the pid.
    children.adopt(pid);
    return {};
}

}  // namespace quarnel::platform
