#pragma once
// Reading an image file that a page names by its path, trusting the path no further than the
// system allows: a page may name a share (Windows then signs in to it with the user's
// credentials), a device, a FIFO, or a kernel file that reads without end.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "platform/path_rules.hpp"

namespace quarnel::host::commands {

// Decided on the text alone, before anything touches the file system: an absolute path on a
// local disk. Windows: a drive letter and a separator first; no share, "\\?\" or "\\.\" path,
// no device name (CON, NUL, COM1, COM¹ …) and no stream (":") in any component. POSIX: nothing
// under /proc, /sys or /dev.
[[nodiscard]] bool is_plain_local_path(platform::path_rules::PathStyle style,
                                       std::string_view path);

// Opens the file without following a link in its last component, checks through that handle
// that it is a regular file on a local file system, and reads at most `max_bytes` through it.
// Nothing for every failure alike (missing, refused, too large, unreadable, or `stop` asked),
// so that a page learns nothing of files it can't have. Blocks: not for the UI thread.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_regular_file(std::string_view path,
                                                                         std::uint64_t max_bytes,
                                                                         std::stop_token stop);

}  // namespace quarnel::host::commands
