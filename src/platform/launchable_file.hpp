#pragma once
// A file held open so that what is started later is exactly the file that was checked.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/child_reaper.hpp"
#include "platform/expected.hpp"

namespace quarnel::platform {

class LaunchableFile {
  public:
    // POSIX: opened read-only, possibly while a writer still fills it; replacing or removing
    // the name later changes nothing about what start runs, since it starts the
    // descriptor. Windows: opened once every writer has closed it, sharing reading only: while
    // it is held no one can write, rename or delete the file, so the name stays this file
    // until CreateProcessW has started it.
#ifdef _WIN32
    static constexpr bool kOpenedBeforeWriting = false;
#else
    static constexpr bool kOpenedBeforeWriting = true;
#endif
    static Expected<LaunchableFile, std::string> open(const std::filesystem::path& path);

    LaunchableFile(LaunchableFile&& other) noexcept;
    LaunchableFile& operator=(LaunchableFile&& other) noexcept;
    LaunchableFile(const LaunchableFile&) = delete;
    LaunchableFile& operator=(const LaunchableFile&) = delete;
    ~LaunchableFile();

    // Through the held file. Failure carries the system's error text.
    [[nodiscard]] Expected<std::uint64_t, std::string> size() const;
    // Fills `into` from `offset` on; fewer bytes only at the end of the file.
    [[nodiscard]] Expected<std::size_t, std::string> read_at(std::uint64_t offset,
                                                             std::span<std::byte> into) const;

    // Makes the file executable for its owner (POSIX) and starts it with the single argument
    // `argument`, in the file's own folder on Windows, without waiting for it; `children` waits
    // for it to end. Every writer must have closed it first. Failure carries the system's error
    // text.
    [[nodiscard]] Expected<void, std::string> start(std::string_view argument,
                                                    ChildReaper& children) const;

    const std::filesystem::path& path() const { return path_; }
    // The descriptor or HANDLE, for a system check that must look at this very file.
    std::intptr_t native_handle() const { return handle_; }

  private:
    LaunchableFile(std::filesystem::path path, std::intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}
    void close();
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;  // a descriptor (POSIX) or a HANDLE (Windows); -1: none
};

}  // namespace quarnel::platform
