/*
 * Turns a folder kind and a relative path into absolute path text. resolve_directory asks folder()
 * for the base, makes it absolute, and judges the relative part purely as text before joining the
 * two. folder() takes its answers from the platform layer and adds the application's identifier
 * for the app_ kinds. A folder the system can't name travels up as nullopt and becomes an error
 * text in resolve_directory.
 */
#include "host/paths.hpp"

#include <array>
#include <utility>
#include <vector>

#include "platform/known_folders.hpp"
#include "platform/path_rules.hpp"
#include "platform/temp_dir.hpp"

namespace quarnel::host {

namespace {
namespace rules = platform::path_rules;
using platform::KnownFolder;
// The checks and the joins share this one style, so a path is judged by the same separator rules
// it is later built with.
constexpr rules::PathStyle kStyle = rules::kNativePathStyle;

// The size is written by hand. A surplus row fails to compile, but a missing one leaves a zeroed
// pair at the end, an empty name that stands for home, so the count has to change together with
// the rows.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 15> kNames = {{
    {"home", BaseDirectory::home},
    {"config", BaseDirectory::config},
    {"data", BaseDirectory::data},
    {"localData", BaseDirectory::local_data},
    {"cache", BaseDirectory::cache},
    {"document", BaseDirectory::document},
    {"download", BaseDirectory::download},
    {"desktop", BaseDirectory::desktop},
    {"picture", BaseDirectory::picture},
    {"temp", BaseDirectory::temp},
    {"appConfig", BaseDirectory::app_config},
    {"appData", BaseDirectory::app_data},
    {"appLocalData", BaseDirectory::app_local_data},
    {"appCache", BaseDirectory::app_cache},
    {"appLog", BaseDirectory::app_log},
}};

// Searches the table pages use, so error texts show a page's own spelling. A value without a row
// gives an empty name.
std::string_view name_of(BaseDirectory directory) {
    for (const auto& [name, value] : kNames)
        if (value == directory) return name;
    return {};
}

// u8string() gives char8_t text, which doesn't convert to std::string, so the bytes are copied
// over. path.string() would not do on Windows, where it goes through the narrow code page and not
// UTF-8.
std::string utf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
}  // namespace

std::span<const std::pair<std::string_view, BaseDirectory>> base_directory_names() {
    return kNames;
}

PathResolver::PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

std::optional<std::filesystem::path> PathResolver::app_config_dir() const {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return std::nullopt;
    return *roaming / identifier_;
}

std::optional<std::filesystem::path> PathResolver::folder(BaseDirectory directory) const {
    // The identifier is joined with operator/, which lets an absolute right-hand side replace the
    // base, so it has to be a plain relative name.
    auto in_app_folder = [&](KnownFolder base) -> std::optional<std::filesystem::path> {
        auto found = platform::known_folder(base);
        if (!found) return std::nullopt;
        return *found / identifier_;
    };
    switch (directory) {
        case BaseDirectory::home:
            return platform::known_folder(KnownFolder::home);
        case BaseDirectory::config:
            return platform::known_folder(KnownFolder::config);
        case BaseDirectory::data:
            return platform::known_folder(KnownFolder::data);
        case BaseDirectory::local_data:
            return platform::known_folder(KnownFolder::local_data);
        case BaseDirectory::cache:
            return platform::known_folder(KnownFolder::cache);
        case BaseDirectory::document:
            return platform::known_folder(KnownFolder::documents);
        case BaseDirectory::download:
            return platform::known_folder(KnownFolder::downloads);
        case BaseDirectory::desktop:
            return platform::known_folder(KnownFolder::desktop);
        case BaseDirectory::picture:
            return platform::known_folder(KnownFolder::pictures);
        case BaseDirectory::temp: {
            auto temp = platform::temp_dir();
            if (!temp) return std::nullopt;
            return *temp;
        }
        case BaseDirectory::app_config:
            return app_config_dir();
        case BaseDirectory::app_data:
            return in_app_folder(KnownFolder::data);
        case BaseDirectory::app_local_data:
            return in_app_folder(KnownFolder::local_data);
        case BaseDirectory::app_cache:
            return in_app_folder(KnownFolder::cache);
        // The log folder sits one level deeper than the other app_ folders: state folder,
        // identifier, then "logs".
        case BaseDirectory::app_log: {
            auto state = in_app_folder(KnownFolder::state);
            if (!state) return std::nullopt;
            return *state / "logs";
        }
    }
    // Each enumerator returns inside the switch, so only a value cast from outside the enumeration
    // gets here.
    return std::nullopt;
}

Expected<std::string, std::string> PathResolver::resolve_directory(
    BaseDirectory directory, std::string_view relative) const {
    auto base = folder(directory);
    if (!base) {
        return unexpected("the system names no " + std::string(name_of(directory)) + " folder");
    }
    // A relative TMPDIR counts from the current folder; GetTempPath ends with a separator.
    std::error_code error;
    // The error_code overload reports a failure as a value, which keeps this function's errors in
    // its return type.
    auto absolute = std::filesystem::absolute(*base, error);
    if (error) {
        return unexpected("the " + std::string(name_of(directory)) +
                          " folder is unknown: " + error.message());
    }
    std::string base_text = rules::resolve(kStyle, std::vector<std::string>{utf8(absolute)}, {});
    if (relative.empty()) return base_text;
    // "C:name" is relative to a drive's current folder, which is not inside this one either.
    if (rules::is_absolute(kStyle, relative) ||
        (kStyle == rules::PathStyle::windows && relative.size() >= 2 && relative[1] == ':')) {
        return unexpected(std::string("the path must be relative to the folder"));
    }
    // Normalizing comes first so that inner ".." parts are folded away and a climb can only show
    // at the front: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is refused.
    std::string inside = rules::normalize(kStyle, relative);
    const std::string climb = kStyle == rules::PathStyle::windows ? "..\\" : "../";
    // The prefix includes the separator so that a file named "..notes" is still accepted. A bare
    // ".." has no separator and needs its own test.
    if (inside == ".." || inside.starts_with(climb)) {
        return unexpected(std::string("the path must stay inside the folder"));
    }
    std::vector<std::string> parts = {std::move(base_text), std::move(inside)};
    return rules::join(kStyle, parts);
}

}  // namespace quarnel::host
