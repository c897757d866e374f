/*
 * Decides which address to show at start by trying the stored channel, then the development
 * server, then production. The App overload only gathers the inputs, so the rule itself depends on
 * nothing but its arguments and the file.
 */
#include "channel/start_address.hpp"

#include <cstdlib>

#include "channel/channel.hpp"
#include "channel/channel_file.hpp"
#include "platform/utf8.hpp"

namespace quarnel::channel {

std::string resolve_start_address(const std::optional<std::filesystem::path>& channel_file,
                                  const std::optional<std::string>& dev_url) {
    if (channel_file) {
        if (auto channel = read_channel_file(*channel_file)) return origin_for_channel(*channel);
    }
    if (dev_url && platform::is_valid_utf8(*dev_url)) return *dev_url;
    return origin_for_channel(Channel::Production);
}

std::string resolve_start_address(const host::App& app) {
    std::optional<std::string> dev_url;
    // getenv returns null for an unset variable, which must not reach std::string. A variable set
    // to nothing becomes an empty string, which still counts as given.
    if (const char* value = std::getenv(kDevUrlVariable)) dev_url = value;
    return resolve_start_address(channel_file_path(app), dev_url);
}

}  // namespace quarnel::channel
