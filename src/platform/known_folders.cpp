/*
 * Finds the user's folder for application settings: from the shell on Windows, elsewhere from
 * environment variables with the user database behind them. No answer gives nullopt rather than a
 * guessed path.
 */
#include "platform/known_folders.hpp"

#ifdef _WIN32
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace quarnel::platform {

#ifdef _WIN32
std::optional<std::filesystem::path> roaming_app_data_dir() {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && raw) result = std::filesystem::path(raw);
    // Runs after a failed call too, since CoTaskMemFree accepts null; the path has copied the text
    // by now.
    CoTaskMemFree(raw);
    return result;
}
#else
std::optional<std::filesystem::path> roaming_app_data_dir() {
    // Relative values are invalid by the XDG base-directory rules and are ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // Reached when HOME is unset, empty or relative.
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / ".config";
}
#endif

}  // namespace quarnel::platform
