#pragma once
// Where the application keeps its per-user files, and the user's standard folders.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/expected.hpp"

namespace quarnel::host {

// The folders a page may ask for by name. The app_ ones are the application's own folder,
// named after its identifier, inside the folder of the same kind.
enum class BaseDirectory {
    home,
    config,
    data,
    local_data,
    cache,
    document,
    download,
    desktop,
    picture,
    temp,
    app_config,
    app_data,
    app_local_data,
    app_cache,
    app_log,
};

// The names pages give the folders ("appLocalData"), each with its folder.
std::span<const std::pair<std::string_view, BaseDirectory>> base_directory_names();

class PathResolver {
  public:
    explicit PathResolver(std::string identifier);
    // The roaming application-data folder joined with the identifier; nullopt when the
    // system can't name that folder. Touches nothing on disk.
    std::optional<std::filesystem::path> app_config_dir() const;

    // The folder, with `relative` (this system's path text) joined on; the error says why not.
    // `relative` may not be absolute, name a drive, or climb out of the folder with "..".
    // The application's log folder is "logs" in its folder in the state folder: local app data
    // on Windows, $XDG_STATE_HOME on POSIX (where the base-directory rules put logs).
    // Touches nothing on disk.
    Expected<std::string, std::string> resolve_directory(BaseDirectory directory,
                                                         std::string_view relative = {}) const;

  private:
    std::optional<std::filesystem::path> folder(BaseDirectory directory) const;

    std::string identifier_;
};

}  // namespace quarnel::host
