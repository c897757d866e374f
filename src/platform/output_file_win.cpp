#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/output_file.hpp"
#include "platform/output_file_io.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace detail {
long write_some(int fd, const std::byte* data, std::size_t size) {
    constexpr std::size_t kMaxChunk = 1u << 30;  // _write takes an unsigned count
    return ::_write(fd, data, static_cast<unsigned>(size < kMaxChunk ? size : kMaxChunk));
}
void close_fd(int fd) { ::_close(fd); }
}  // namespace detail

Expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    int fd = -1;
    // Others may read the installer while it arrives but not change it; our handle stays out
    // of any process we start.
    errno_t rc = ::_wsopen_s(&fd, long_path(path).c_str(),
                             _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                             _S_IREAD | _S_IWRITE);
    if (rc != 0 || fd < 0) {
        // The C runtime reports errno values; the system category would read them as Windows
        // error codes (13 is "Invalid data" there).
        return unexpected(
            os_error_text(std::error_code(rc != 0 ? rc : errno, std::generic_category())));
    }
    return OutputFile(fd);
}

}  // namespace quarnel::platform
