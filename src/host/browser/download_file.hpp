#pragma once
// A download's file in the download folder: written under a partial name, given its final
// name only once complete, never in place of a file already there, and then marked with where
// it came from.
#include <filesystem>
#include <string>
#include <string_view>

#include "host/browser/download_name.hpp"
#include "platform/expected.hpp"

namespace quarnel::host::browser {

// Where a download comes from, as the engine reported it.
struct DownloadOrigin {
    std::string url;       // the download's own address
    std::string referrer;  // the page shown when it was asked for; "" when unknown
};

class DownloadFile {
  public:
    // Creates the folder when missing and an empty "<safe name>.part" in it (numbered when
    // taken), which the engine then writes.
    [[nodiscard]] static Expected<DownloadFile, std::string> begin(
        const std::filesystem::path& folder, std::string_view suggested_name, DownloadOrigin origin,
        NameRules rules = kNativeNameRules);

    const std::filesystem::path& partial_path() const { return partial_; }
    const std::string& name() const { return name_; }  // the safe name, before numbering

    // Moves the partial file to the first free name of "name", "name (1)", …, and marks it
    // with its origin there (platform/mark_of_the_web.hpp).
    [[nodiscard]] Expected<std::filesystem::path, std::string> complete() const;
    // Removes the partial file, whatever state it was left in.
    void discard() const;

  private:
    DownloadFile(std::filesystem::path folder, std::string name, std::filesystem::path partial,
                 DownloadOrigin origin)
        : folder_(std::move(folder)),
          name_(std::move(name)),
          partial_(std::move(partial)),
          origin_(std::move(origin)) {}

    std::filesystem::path folder_;
    std::string name_;
    std::filesystem::path partial_;
    DownloadOrigin origin_;
};

}  // namespace quarnel::host::browser
