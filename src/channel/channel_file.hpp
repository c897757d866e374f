#pragma once
// Reading and writing channel.json.
#include <filesystem>
#include <optional>

#include "channel/channel.hpp"

namespace quarnel::channel {

// The channel the file names, or nullopt when it is missing, unreadable, not UTF-8,
// not exactly one JSON value (a byte-order mark counts as extra text), not an object,
// or its "channel" member isn't a string naming a channel. Repeated members: the last counts.
std::optional<Channel> read_channel_file(const std::filesystem::path& path);

// Writes {"channel":"<canonical>"} so that the file is never seen half-written: the
// text goes to a temporary file in the same folder, which then replaces the old one.
// Missing folders are created. A file without write permission is left as it is.
// Returns false when nothing was written.
bool write_channel_file(const std::filesystem::path& path, Channel channel);

}  // namespace quarnel::channel
