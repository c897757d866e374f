/*
 * Keeps one window's running downloads in a map by id and takes them from partial file to final
 * file or removal. begin() adds an entry, progress() updates it, and complete(), fail() or close()
 * takes it out, so a late call with a finished id finds nothing and changes no file. The title
 * layer set by begin() and progress() is cleared once the map is empty.
 */
#include "host/core/download_session.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

namespace quarnel::host::core {

DownloadSession::DownloadSession(TitleKeeper& title, browser::NameRules rules)
    : title_(title), rules_(rules) {}

DownloadSession::~DownloadSession() { close(); }

Expected<DownloadSession::Started, std::string> DownloadSession::begin(
    const std::filesystem::path& folder, std::string_view suggested_name,
    browser::DownloadOrigin origin, std::function<void()> cancel) {
    if (closed_) return unexpected(std::string("the window is closing"));
    // The file comes first: if it can't be made, the map, the title and next_id_ are still as they
    // were.
    auto file = browser::DownloadFile::begin(folder, suggested_name, std::move(origin), rules_);
    if (!file) return unexpected(file.error());
    DownloadId id = next_id_++;
    // Filled before the next line moves the file into the map; after that `file` can't be asked
    // for its path or name.
    Started started{id, file->partial_path(), file->name()};
    running_.emplace(id, Running{std::move(*file), std::move(cancel)});
    show(started.name, 0);
    return started;
}

void DownloadSession::progress(DownloadId id, std::uint64_t received, std::uint64_t total) {
    auto entry = running_.find(id);
    if (entry == running_.end()) return;
    int percent = 0;
    if (total > 0) {
        double share = static_cast<double>(received) / static_cast<double>(total);
        // 2 of 3 bytes gives floor(66.7) = 66, so 100 appears only when everything has arrived.
        // Receiving more than `total` is held at 100.
        percent = static_cast<int>(std::clamp(std::floor(share * 100), 0.0, 100.0));
    }
    // Engines may report far more often than the whole percent changes; equal values leave the
    // title alone.
    if (percent == entry->second.percent) return;
    entry->second.percent = percent;
    show(entry->second.file.name(), percent);
}

Expected<std::filesystem::path, std::string> DownloadSession::complete(
    DownloadId id, const std::filesystem::path& written) {
    auto entry = running_.find(id);
    if (entry == running_.end()) return unexpected(std::string("no such download"));
    auto file = std::move(entry->second.file);
    // Must go before ended(), which clears the title only when the map is empty.
    running_.erase(entry);
    std::error_code ec;
    Expected<std::filesystem::path, std::string> result =
        unexpected(std::string("the engine wrote another file than the one it was given"));
    // Compares the files on disk, not the spelling of the paths. An error counts as a mismatch and
    // the partial file is discarded.
    if (std::filesystem::equivalent(written, file.partial_path(), ec) && !ec) {
        // A file that can't take its name stays partial rather than replace another.
        result = file.complete();
    } else {
        file.discard();
    }
    ended();
    return result;
}

void DownloadSession::fail(DownloadId id) {
    auto entry = running_.find(id);
    if (entry == running_.end()) return;
    entry->second.file.discard();
    running_.erase(entry);
    ended();
}

void DownloadSession::close() {
    if (closed_) return;
    // Set before the callbacks run, so a begin() made from inside one is refused.
    closed_ = true;
    // Taken out first: cancelling may report the failure straight back into this session.
    auto running = std::exchange(running_, {});
    for (auto& [id, download] : running) {
        if (download.cancel) download.cancel();
        download.file.discard();
    }
    title_.clear(TitleKeeper::Layer::Download);
}

void DownloadSession::show(const std::string& name, int percent) {
    title_.show(TitleKeeper::Layer::Download, [name, percent](const std::string& underneath) {
        return browser::download_title(underneath, name, percent);
    });
}

void DownloadSession::ended() {
    if (running_.empty()) title_.clear(TitleKeeper::Layer::Download);
}

}  // namespace quarnel::host::core
