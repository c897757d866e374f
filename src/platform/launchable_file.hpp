#pragma once
// A file held open so that what is started later is exactly the file that was checked.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarnel::platform {

class LaunchableFile {
  public:
    // POSIX: opens the file read-only and holds it; replacing or removing the name later
    // changes nothing about what start_detached runs. Windows: keeps the name only (the
    // temporary folder there is the user's own) and starts it by name.
    static Expected<LaunchableFile, std::string> open(const std::filesystem::path& path);

    LaunchableFile(LaunchableFile&& other) noexcept;
    LaunchableFile& operator=(LaunchableFile&& other) noexcept;
    LaunchableFile(const LaunchableFile&) = delete;
    LaunchableFile& operator=(const LaunchableFile&) = delete;
    ~LaunchableFile();

    // Makes the file executable for its owner and starts it with the single argument
    // `argument`, as start_detached_process does. Every writer must have closed it first.
    // Failure carries the system's error text.
    [[nodiscard]] Expected<void, std::string> start_detached(std::string_view argument) const;

  private:
    LaunchableFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;  // POSIX only
};

}  // namespace quarnel::platform
