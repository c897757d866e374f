#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/output_file.hpp"
#include "platform/output_file_io.hpp"

namespace quarnel::platform {

namespace detail {
long write_some(int fd, const std::byte* data, std::size_t size) { return ::write(fd, data, size); }
void close_fd(int fd) { ::close(fd); }
}  // namespace detail

Expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    // O_NOFOLLOW: a planted symbolic link must not redirect the download elsewhere.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return unexpected(os_error_text(std::error_code(errno, std::generic_category())));
    }
    return OutputFile(fd);
}

}  // namespace quarnel::platform
