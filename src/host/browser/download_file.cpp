#include "host/browser/download_file.hpp"

#include <system_error>

#include "platform/mark_of_the_web.hpp"
#include "platform/no_replace.hpp"

namespace quarnel::host::browser {

namespace {

// Enough for any folder people keep; beyond it something is wrong with the folder.
constexpr unsigned kMaxNumber = 9999;

std::filesystem::path utf8_path(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Never throws, unlike path::string() on Windows for names outside the code page.
std::string utf8_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

Expected<DownloadFile, std::string> DownloadFile::begin(const std::filesystem::path& folder,
                                                        std::string_view suggested_name,
                                                        DownloadOrigin origin, NameRules rules) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return unexpected("cannot create the download folder: " + ec.message());
    std::string name = safe_download_name(suggested_name, rules);
    for (unsigned n = 0; n <= kMaxNumber; ++n) {
        auto partial = folder / utf8_path(numbered_name(name, n) + ".part");
        auto created = platform::create_new_file(partial);
        if (!created)
            return unexpected("cannot create " + utf8_text(partial) + ": " + created.error());
        if (*created == platform::NoReplace::Done) {
            return DownloadFile(folder, name, partial, std::move(origin));
        }
    }
    return unexpected(std::string("no free name for ") + name);
}

Expected<std::filesystem::path, std::string> DownloadFile::complete() const {
    for (unsigned n = 0; n <= kMaxNumber; ++n) {
        auto target = folder_ / utf8_path(numbered_name(name_, n));
        auto moved = platform::rename_no_replace(partial_, target);
        if (!moved)
            return unexpected("cannot rename to " + utf8_text(target) + ": " + moved.error());
        if (*moved == platform::NoReplace::Done) {
            // Once the file has its name: a stream of the partial file would stay behind where
            // the file system keeps streams as files of their own (Wine on Linux). A file
            // system that keeps no marks still gets the file, as in browsers.
            (void)platform::mark_of_the_web(target, {origin_.url, origin_.referrer});
            return target;
        }
    }
    return unexpected(std::string("no free name for ") + name_);
}

void DownloadFile::discard() const {
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
}

}  // namespace quarnel::host::browser
