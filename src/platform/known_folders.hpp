#pragma once
#include <filesystem>
#include <optional>

namespace quarnel::platform {

// The user's roaming application-data folder: FOLDERID_RoamingAppData on Windows,
// $XDG_CONFIG_HOME (when absolute) or ~/.config elsewhere.
std::optional<std::filesystem::path> roaming_app_data_dir();

}  // namespace quarnel::platform
