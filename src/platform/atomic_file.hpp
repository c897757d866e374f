#pragma once
// Replacing a small file so that readers see either the old bytes or the new ones.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarnel::platform {

// Writes `bytes` to a new temporary file in the same folder, flushes it to the disk and
// renames it over `path`. A crash or a full disk leaves the old file whole; the temporary
// file is removed on failure. The folder must exist. Failure carries the system's text.
Expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                  std::string_view bytes);

}  // namespace quarnel::platform
