#pragma once
// The directory the operating system names for the user's temporary files.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

// Windows: GetTempPath2W where the system has it, else GetTempPathW.
// POSIX: $TMPDIR when set and not empty, else /tmp.
// Failure carries the system's error text.
Expected<std::filesystem::path, std::string> temp_dir();

}  // namespace quarnel::platform
