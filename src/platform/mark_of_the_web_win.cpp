/*
 * Writes the zone text into a named stream of the saved file and reports whether all of it was
 * written.
 */
#include <windows.h>

#include "platform/mark_of_the_web.hpp"

namespace quarnel::platform {

bool mark_of_the_web(const std::filesystem::path& file, const WebSource& source) {
    std::wstring stream = file.wstring() + L":Zone.Identifier";
    // CREATE_ALWAYS empties an existing stream, so marking again replaces the old record instead
    // of adding to it.
    HANDLE handle = ::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    // FAT drives and some network shares keep no streams.
    if (handle == INVALID_HANDLE_VALUE) return false;
    std::string text = zone_identifier(source);
    DWORD written = 0;
    bool whole =
        ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    ::CloseHandle(handle);
    return whole;
}

}  // namespace quarnel::platform
