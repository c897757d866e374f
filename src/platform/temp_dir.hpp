#pragma once
// The directories the operating system names for the user's temporary files.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

// Windows: GetTempPath2W where the system has it, else GetTempPathW.
// POSIX: $TMPDIR when set and not empty, else /tmp.
// Failure carries the system's error text.
Expected<std::filesystem::path, std::string> temp_dir();

// Where this user's programs that are run after a check (the update installer) are kept: a
// folder no other local user can reach or claim first, as a shared /tmp can't promise.
// POSIX: $XDG_RUNTIME_DIR when it is an absolute path to a real folder (not a symbolic link)
// of this user's that no one else may enter, as the base-directory rules promise; else the
// cache folder ($XDG_CACHE_HOME, ~/.cache). Windows: temp_dir(), which is per user already.
// Nothing is created.
Expected<std::filesystem::path, std::string> private_runtime_dir();

}  // namespace quarnel::platform
