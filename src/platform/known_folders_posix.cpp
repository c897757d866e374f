#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/known_folders.hpp"

namespace quarnel::platform {

std::optional<std::filesystem::path> roaming_app_data_dir() {
    // Relative values are invalid by the XDG base-directory rules and are ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / ".config";
}

}  // namespace quarnel::platform
