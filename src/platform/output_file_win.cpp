#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/output_file.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace {

// The C runtime reports errno values; their texts come from the generic category (the
// system category would read them as Windows error codes: 13 is "Invalid data" there).
std::string errno_text(int code) {
    return os_error_text(std::error_code(code, std::generic_category()));
}

}  // namespace

Expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    int fd = -1;
    // Others may read the installer while it arrives but not change it; our handle stays out
    // of any process we start.
    errno_t rc = ::_wsopen_s(&fd, long_path(path).c_str(),
                             _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                             _S_IREAD | _S_IWRITE);
    if (rc != 0 || fd < 0) {
        return unexpected(errno_text(rc != 0 ? rc : errno));
    }
    return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() { close(); }

void OutputFile::close() {
    if (fd_ >= 0) {
        ::_close(std::exchange(fd_, -1));
    }
}

Expected<void, std::string> OutputFile::write_all(std::span<const std::byte> bytes) {
    constexpr std::size_t kMaxChunk = 1u << 30;  // _write takes an unsigned count
    while (!bytes.empty()) {
        auto count = static_cast<unsigned>(bytes.size() < kMaxChunk ? bytes.size() : kMaxChunk);
        int written = ::_write(fd_, bytes.data(), count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return unexpected(errno_text(errno));
        }
        if (written == 0) {
            return unexpected(std::string("failed to write whole buffer"));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace quarnel::platform
