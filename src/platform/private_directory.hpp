#pragma once
// A folder that only the current user can change, for files that are run after they are checked.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

// Creates `dir` and any missing parent; an existing folder is fine when it is safe to use.
// POSIX: a new folder gets mode 0700. An existing one is refused when it is not a real folder
// (a symbolic link, say), belongs to another user, or other users may write to it: in a
// shared temporary folder anyone could have made it first and swap files inside it.
// Windows: the temporary folder is the user's own, so the folder is only created.
// Failure carries a text that names the folder and the reason.
Expected<void, std::string> create_private_directory(const std::filesystem::path& dir);

}  // namespace quarnel::platform
