#include <utility>

#include "platform/launchable_file.hpp"
#include "platform/process_launch.hpp"

namespace quarnel::platform {

Expected<LaunchableFile, std::string> LaunchableFile::open(const std::filesystem::path& path) {
    return LaunchableFile(path, -1);
}

LaunchableFile::LaunchableFile(LaunchableFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

LaunchableFile& LaunchableFile::operator=(LaunchableFile&& other) noexcept {
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    return *this;
}

LaunchableFile::~LaunchableFile() = default;

Expected<void, std::string> LaunchableFile::start_detached(std::string_view argument) const {
    return start_detached_process(path_, argument);
}

}  // namespace quarnel::platform
