#include "platform/launchable_file.hpp"

#include <utility>

// Opening, reading, closing and starting are each system's own (launchable_file_posix.cpp,
// launchable_file_win.cpp); owning the one handle is the same everywhere.

namespace quarnel::platform {

LaunchableFile::LaunchableFile(LaunchableFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

LaunchableFile& LaunchableFile::operator=(LaunchableFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

LaunchableFile::~LaunchableFile() { close(); }

}  // namespace quarnel::platform
