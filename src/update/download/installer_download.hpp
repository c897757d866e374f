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

#include "platform/expected.hpp"
#include "update/download/download_progress.hpp"

namespace quarnel::update {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct DownloadSettings {  // product defaults; tests inject others
    std::chrono::milliseconds total_timeout{120'000};
    std::chrono::milliseconds connect_timeout{30'000};
    std::string extra_ca_file;                      // PEM trusted besides the system store
    std::optional<std::filesystem::path> temp_dir;  // default: the platform's temp dir
};

inline constexpr const char* kUpdateDirName = "quarnel-updates";
inline constexpr const char* kInstallerFileName = "quarnel-update.exe";
inline constexpr const char* kInstallerArgument = "/S";

// Streams `url` into <temp>/quarnel-updates/quarnel-update.exe while hashing it, reports
// percentages to `progress` (on the calling thread), compares the digest with
// `expected_sha256` and starts the installer with "/S" without waiting for it.
// Success: the installer was started, or the download stopped on `cancel` (the file is then
// gone). Failure: the text to show the page.
Expected<void, std::string> download_installer(const ProgressSink& progress, const std::string& url,
                                               const std::string& expected_sha256,
                                               const CancelFlag& cancel,
                                               const DownloadSettings& settings = {});

}  // namespace quarnel::update
