#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quarnel::host {
class App;
}

namespace quarnel::channel {

// Environment variable naming a development server to show instead of the default.
inline constexpr const char* kDevUrlVariable = "QUARNEL_DEV_URL";

// The first of: the channel file's origin, the development-server variable (unchanged,
// even when empty), the production origin. Never fails.
std::string resolve_start_address(const host::App& app);

// The same rule with its inputs given.
std::string resolve_start_address(const std::optional<std::filesystem::path>& channel_file,
                                  const std::optional<std::string>& dev_url);

}  // namespace quarnel::channel
