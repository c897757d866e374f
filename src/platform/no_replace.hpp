#pragma once
// File operations that never take the place of a file already there.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

enum class NoReplace { Done, Exists };

// Creates an empty file; Exists when anything is already at the path.
[[nodiscard]] Expected<NoReplace, std::string> create_new_file(const std::filesystem::path& path);

// Renames within one volume; Exists, with both left as they were, when `to` is taken.
[[nodiscard]] Expected<NoReplace, std::string> rename_no_replace(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to);

}  // namespace quarnel::platform
