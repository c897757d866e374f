/*
 * Resolves folder kinds from environment variables, the home folder and, for documents, downloads,
 * desktop and pictures, the user-dirs.dirs file. Nothing is cached: each call reads its sources
 * again, so a changed variable or file shows at the next call. Without a home folder the base
 * folders can still come from an absolute XDG variable, while the four user folders can't be named
 * at all.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/known_folders.hpp"

namespace quarnel::platform {

namespace {
using Path = std::filesystem::path;

std::optional<Path> home_dir() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // getpwuid returns storage that a later call may overwrite, so the folder is copied into a
        // Path before returning.
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return std::nullopt;
    return Path(home);
}

// $variable when it is absolute, else the home folder joined with `fallback`.
std::optional<Path> xdg_dir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return Path(value);
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / fallback;
}

// The value of `key` in user-dirs.dirs. The file is shell assignments written by
// xdg-user-dirs-update: KEY="$HOME/name" or KEY="/absolute", backslash escaping one character;
// the last assignment wins and any other form is ignored.
std::optional<Path> user_dir(std::string_view key) {
    auto config = xdg_dir("XDG_CONFIG_HOME", ".config");
    // Needed even when the config folder comes from its own variable, because values in the file
    // may start with $HOME.
    auto home = home_dir();
    if (!config || !home) return std::nullopt;
    // A file that can't be opened yields no lines, which leaves `found` empty and lets the caller
    // use its fallback.
    std::ifstream file(*config / "user-dirs.dirs");
    std::optional<Path> found;
    std::string line;
    while (std::getline(file, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (!rest.starts_with(key)) continue;
        rest.remove_prefix(key.size());
        // The key must be followed directly by the equals sign and quote, so a longer name that
        // merely begins with the key is passed over.
        if (!rest.starts_with("=\"")) continue;
        rest.remove_prefix(2);
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '"') {
                closed = true;
                break;
            }
            // Stepping over the backslash takes the next character as it is, so an escaped quote
            // joins the value instead of closing it.
            if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
            value += rest[i];
        }
        if (!closed) continue;
        // Position 5 is just past "$HOME": "$HOME/Music" matches, "$HOMEwork" doesn't.
        if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
            // The slashes must go, since joining an absolute path would discard the home folder.
            // "$HOME/Music" leaves "Music"; "$HOME/" leaves nothing and means the home folder
            // itself.
            std::string_view below = std::string_view(value).substr(5);
            while (below.starts_with('/')) below.remove_prefix(1);
            found = below.empty() ? *home : *home / below;
        } else if (value.starts_with('/')) {
            found = Path(value);
        }
    }
    return found;
}

std::optional<Path> user_dir_or(std::string_view key, const char* fallback) {
    if (auto named = user_dir(key)) return named;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / fallback;
}
}  // namespace

std::optional<Path> known_folder(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::home:
            return home_dir();
        case KnownFolder::config:
            return xdg_dir("XDG_CONFIG_HOME", ".config");
        case KnownFolder::data:
        case KnownFolder::local_data:
            return xdg_dir("XDG_DATA_HOME", ".local/share");
        case KnownFolder::cache:
            return xdg_dir("XDG_CACHE_HOME", ".cache");
        case KnownFolder::state:
            return xdg_dir("XDG_STATE_HOME", ".local/state");
        case KnownFolder::documents:
            return user_dir_or("XDG_DOCUMENTS_DIR", "Documents");
        case KnownFolder::downloads:
            return user_dir_or("XDG_DOWNLOAD_DIR", "Downloads");
        case KnownFolder::desktop:
            return user_dir_or("XDG_DESKTOP_DIR", "Desktop");
        case KnownFolder::pictures:
            return user_dir_or("XDG_PICTURES_DIR", "Pictures");
    }
    // Reached only by a value that is none of the enumerators.
    return std::nullopt;
}

std::optional<Path> roaming_app_data_dir() { return known_folder(KnownFolder::config); }

}  // namespace quarnel::platform
