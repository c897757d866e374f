#pragma once
#include <filesystem>

namespace quarnel::platform {

// True when an existing file must not be written: the read-only attribute on Windows; no
// write permission bit at all, or no write access for this process, elsewhere. A missing
// file is not read-only.
bool is_read_only_file(const std::filesystem::path& path);

}  // namespace quarnel::platform
