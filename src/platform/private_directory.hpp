#pragma once
// A folder that only the current user can change, for files that are run after they are checked.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

// Creates `dir` and any missing parent; an existing folder is fine when it is safe to use.
// POSIX: a new folder gets mode 0700. An existing one is refused when it is not a real folder
// (a symbolic link, say, which is never followed), belongs to another user, or other users
// may write to it: anyone could have made it first and swap files inside it. An existing one
// that others may only read or enter is set to 0700.
// Windows: a new folder gets a protected DACL that gives this user alone full control; an
// existing one is refused when it is not a real folder (a reparse point, say) or is owned by
// someone other than this user (or the owner this user's new objects get), and otherwise gets
// that DACL too.
// Failure carries a text that names the folder and the reason.
Expected<void, std::string> create_private_directory(const std::filesystem::path& dir);

}  // namespace quarnel::platform
