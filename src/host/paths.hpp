#pragma once
// Where the application keeps its per-user files.
#include <filesystem>
#include <optional>
#include <string>

namespace quarnel::host {

class PathResolver {
  public:
    explicit PathResolver(std::string identifier);
    // The roaming application-data folder joined with the identifier; nullopt when the
    // system can't name that folder. Touches nothing on disk.
    std::optional<std::filesystem::path> app_config_dir() const;

  private:
    std::string identifier_;
};

}  // namespace quarnel::host
