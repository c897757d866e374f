/*
 * Fills and syncs a temporary file beside the target before renaming it into place, so the data is
 * flushed before the target's name refers to it.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"

namespace quarnel::platform {

namespace {

// write() may take only a part: with 10 bytes and a result of 4, the next call starts at offset 4
// and asks for 6.
bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path;
    // Process 4120's first call turns `state.json` into `state.json.tmp-4120-0`; the counter keeps
    // concurrent calls in one process apart.
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return unexpected(os_error_text(std::error_code(errno, std::generic_category())));
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    // Kept now, because close() and unlink() may change errno.
    int saved = errno;
    // close() stands first in the test so that the descriptor is closed even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return unexpected(os_error_text(std::error_code(saved ? saved : EIO, std::generic_category())));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        saved = errno;
        ::unlink(temp.c_str());
        return unexpected(os_error_text(std::error_code(saved, std::generic_category())));
    }
    return {};
}

}  // namespace quarnel::platform
