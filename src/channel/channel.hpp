#pragma once
// The release channel: its words, its origin and where the user's choice is kept.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::host {
class App;
}

namespace quarnel::channel {

enum class Channel { Production, Beta };

// "production" or "beta": what the channel file stores and the page is told.
std::string_view canonical_text(Channel channel);

// The channel a word names after Unicode default lower-casing ("crm", "prod",
// "production", "beta"); nothing is trimmed.
std::optional<Channel> normalize_channel(std::string_view text);

// The built-in origin of the channel, e.g. "https://app.quarnel.example".
std::string origin_for_channel(Channel channel);

// <roaming app data>/<identifier>/channel.json; nullopt when the folder can't be named.
std::optional<std::filesystem::path> channel_file_path(const host::App& app);

}  // namespace quarnel::channel
