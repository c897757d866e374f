#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/output_file.hpp"

namespace quarnel::platform {

namespace {

int open_for_writing(const std::filesystem::path& path) {
    // O_NOFOLLOW: a planted symbolic link must not redirect the download elsewhere.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
}
long write_some(int fd, const std::byte* data, std::size_t size) { return ::write(fd, data, size); }
void close_fd(int fd) { ::close(fd); }

}  // namespace

Expected<OutputFile, std::string> OutputFile::create(const std::filesystem::path& path) {
    int fd = open_for_writing(path);
    if (fd < 0) {
        return unexpected(os_error_text(std::error_code(errno, std::generic_category())));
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
        close_fd(std::exchange(fd_, -1));
    }
}

Expected<void, std::string> OutputFile::write_all(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        long written = write_some(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return unexpected(os_error_text(std::error_code(errno, std::generic_category())));
        }
        if (written == 0) {
            return unexpected(std::string("failed to write whole buffer"));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace quarnel::platform
