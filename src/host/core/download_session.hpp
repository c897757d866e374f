#pragma once
// The downloads of one window, from the engine's first word to a file in the download folder.
//
// Each download is written under "<safe name>.part" (host/browser/download_file.hpp), a file
// the session creates before the engine writes to it; it gets its final name only when the
// engine reports that very file finished, and never in place of a file already there. Failure,
// interruption and closing the window mid-download remove the partial file. While downloads
// run the window's title shows the one that moved last, over the window's own title
// (host/core/title_keeper.hpp); it comes back when the last ends.
//
// UI thread only; the backend turns its engine's download signals into these calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/browser/download_file.hpp"
#include "host/browser/download_name.hpp"
#include "host/core/title_keeper.hpp"
#include "platform/expected.hpp"

namespace quarnel::host::core {

using DownloadId = std::uint64_t;

class DownloadSession {
  public:
    struct Started {
        DownloadId id = 0;
        std::filesystem::path partial_path;  // where the engine is to write, overwriting
        std::string name;                    // the safe name shown in the title
    };

    // The keeper outlives the session.
    explicit DownloadSession(TitleKeeper& title,
                             browser::NameRules rules = browser::kNativeNameRules);
    // Ends what still runs, as close() does.
    ~DownloadSession();
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    // The engine wants to save a download `suggested_name` (only its last component is used)
    // from `origin` into `folder`. `cancel` stops the engine's download; it is called only if
    // the window closes first. On failure nothing is left on disk and the backend cancels the
    // download.
    [[nodiscard]] Expected<Started, std::string> begin(const std::filesystem::path& folder,
                                                       std::string_view suggested_name,
                                                       browser::DownloadOrigin origin,
                                                       std::function<void()> cancel);

    // `total` 0: unknown, shown as 0 %.
    void progress(DownloadId id, std::uint64_t received, std::uint64_t total);

    // The engine says it finished writing `written`. Unless that is the partial file this
    // session handed out, the download counts as failed. Returns the final path.
    [[nodiscard]] Expected<std::filesystem::path, std::string> complete(
        DownloadId id, const std::filesystem::path& written);

    // Failed, interrupted or cut short: the partial file goes.
    void fail(DownloadId id);

    // The window is going: every running download is cancelled in the engine and its partial
    // file removed; later calls are ignored and begin() refuses.
    void close();

    [[nodiscard]] std::size_t running() const { return running_.size(); }

  private:
    struct Running {
        browser::DownloadFile file;
        std::function<void()> cancel;
        int percent = 0;
    };
    void show(const std::string& name, int percent);
    void ended();

    TitleKeeper& title_;
    browser::NameRules rules_;
    DownloadId next_id_ = 1;
    std::map<DownloadId, Running> running_;
    bool closed_ = false;
};

}  // namespace quarnel::host::core
