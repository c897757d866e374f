/*
 * Answers from the file attributes alone; folders are left out because the read-only attribute
 * does not stop writing inside them.
 */
#include <windows.h>

#include "platform/read_only.hpp"

namespace quarnel::platform {

bool is_read_only_file(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // missing: may be created
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace quarnel::platform
