#pragma once
// What the installer download tests share: a scratch temp folder, the fixture that runs one
// download and records its progress, and small body helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_https_server.hpp"
#include "scripted_server.hpp"
#include "test_installer.hpp"
#include "update/download/installer_download.hpp"

namespace quarnel::test {

std::string sha256_hex(std::string_view data);
std::string upper(std::string text);
std::string gzip(std::string_view data);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);
std::string content_length(std::size_t size);

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct Outcome {
    Expected<void, std::string> result;
    std::vector<std::uint32_t> progress;
};

class InstallerDownloadTest : public ::testing::Test {
  protected:
    ScratchDir temp_;
    std::unique_ptr<ScriptedServer> server_ = start_scripted_server();
    update::CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);

    update::DownloadSettings settings() const;
    std::filesystem::path update_dir() const { return temp_.path() / "quarnel-updates"; }
    std::filesystem::path installer() const { return update_dir() / "quarnel-update.exe"; }
    std::filesystem::path installer_args() const {
        return update_dir() / "quarnel-update.exe.args";
    }

    // Serves `head` then `body` at `target` and returns its address.
    std::string serve(const std::string& target, std::string head, std::string body = {});

    Outcome download(const std::string& url, const std::string& digest) {
        return download(url, digest, settings());
    }
    // `on_progress` runs on each report, after it is recorded.
    Outcome download(const std::string& url, const std::string& digest,
                     const update::DownloadSettings& with,
                     const std::function<void(std::uint32_t)>& on_progress = {});

    // Removes the update folder; a started installer may hold its file a little longer.
    void remove_update_dir();

    void plant_old_installer(std::string_view content = "old installer");

    // The installer runs detached; waits for the record of its arguments.
    std::string wait_for_installer_args();
};

void expect_rising_then_100(const std::vector<std::uint32_t>& progress);

}  // namespace quarnel::test
