/*
 * Keeps one file descriptor under a single owner: fd_ is -1 when there is nothing to close, and a
 * move hands the number over and leaves -1 behind. write_all passes the bytes to
 * detail::write_some, which may take fewer than it was offered, so it loops on the rest.
 */
#include "platform/output_file.hpp"

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/output_file_io.hpp"

namespace quarnel::platform {

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first; overwriting fd_ would leak it.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OutputFile::~OutputFile() { close(); }

void OutputFile::close() {
    if (fd_ >= 0) {
        detail::close_fd(std::exchange(fd_, -1));
    }
}

Expected<void, std::string> OutputFile::write_all(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        long written = detail::write_some(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno values: their texts come from the generic category on every system.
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
