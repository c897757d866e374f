#pragma once
// The current user's standard folders, as the system names them. Nothing is created or checked
// on disk.
#include <filesystem>
#include <optional>

namespace quarnel::platform {

enum class KnownFolder {
    home,
    config,      // Windows: roaming app data. POSIX: $XDG_CONFIG_HOME, ~/.config
    data,        // Windows: roaming app data. POSIX: $XDG_DATA_HOME, ~/.local/share
    local_data,  // Windows: local app data. POSIX: the same as data (nothing roams there)
    cache,       // Windows: local app data. POSIX: $XDG_CACHE_HOME, ~/.cache
    // What is worth keeping but not syncing or backing up, such as logs.
    // Windows: local app data. POSIX: $XDG_STATE_HOME, ~/.local/state
    state,
    // Windows: the known folders of those names. POSIX: user-dirs.dirs in the config folder
    // (xdg-user-dirs), else ~/Documents, ~/Downloads, ~/Desktop, ~/Pictures.
    documents,
    downloads,
    desktop,
    pictures,
};

// nullopt when the system can't name the folder. POSIX: an XDG variable that isn't an absolute
// path is ignored, as the base-directory rules say; the home folder is $HOME when absolute,
// else the user database's.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// The user's roaming application-data folder: known_folder(KnownFolder::config).
std::optional<std::filesystem::path> roaming_app_data_dir();

}  // namespace quarnel::platform
