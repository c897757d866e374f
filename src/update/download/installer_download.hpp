#pragma once
// Fetching the installer over HTTPS, checking its SHA-256 digest and starting it silently.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/child_reaper.hpp"
#include "platform/expected.hpp"
#include "update/download/authenticode.hpp"
#include "update/download/download_progress.hpp"

namespace quarnel::update {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The largest installer the shell downloads: the decoded bytes and an announced length alike.
inline constexpr std::uint64_t kDefaultMaxInstallerBytes = 1ull << 30;

struct DownloadSettings {  // product defaults; tests inject others
    std::chrono::milliseconds total_timeout{120'000};
    std::chrono::milliseconds connect_timeout{30'000};
    std::string extra_ca_file;                      // PEM trusted besides the system store
    std::optional<std::filesystem::path> temp_dir;  // default: platform::private_runtime_dir()
    std::uint64_t max_bytes = kDefaultMaxInstallerBytes;
    std::string user_agent;     // "" leaves the client's own
    PinnedPublisher publisher;  // whose Authenticode signature the installer needs (Windows)
    std::string proxy;          // "host:port", or "" for the system's proxy settings
    // Waits for the started installer to end (the app's); none: it is left to the system.
    platform::ChildReaper* children = nullptr;
};

inline constexpr const char* kUpdateDirName = "quarnel-updates";
inline constexpr const char* kInstallerFileName = "quarnel-update.exe";
inline constexpr const char* kInstallerArgument = "/S";

// Streams `url` into <temp_dir>/quarnel-updates/quarnel-update.exe while hashing it, reports
// percentages to `progress` (on the calling thread), compares the digest with
// `expected_sha256`, checks (on Windows) that the file it holds for the launch is still that
// file and is signed by `publisher`, and starts the installer with "/S" in its own folder
// without waiting for it. A body that announces or reaches more than `max_bytes` fails at once
// and leaves no file.
// Success: the installer was started, or the download stopped on `cancel` (the file is then
// gone). Failure: the text to show the page.
Expected<void, std::string> download_installer(const ProgressSink& progress, const std::string& url,
                                               const std::string& expected_sha256,
                                               const CancelFlag& cancel,
                                               const DownloadSettings& settings = {});

}  // namespace quarnel::update
