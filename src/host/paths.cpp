#include "host/paths.hpp"

#include "platform/known_folders.hpp"

namespace quarnel::host {

PathResolver::PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

std::optional<std::filesystem::path> PathResolver::app_config_dir() const {
    auto roaming = platform::roaming_app_data_dir();
    if (!roaming) return std::nullopt;
    return *roaming / identifier_;
}

}  // namespace quarnel::host
