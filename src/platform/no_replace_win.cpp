/*
 * Leaves the test for an existing file to the system calls themselves, so no separate check can go
 * stale, and turns their "already there" errors into a normal result.
 */
#include <windows.h>

#include "platform/no_replace.hpp"
#include "platform/os_error.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace {
// Creating a file and moving one can report a taken name with different codes, so both count.
bool taken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
}  // namespace

Expected<NoReplace, std::string> create_new_file(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (taken(::GetLastError())) return NoReplace::Exists;
        return unexpected(os_error_text(last_os_error()));
    }
    ::CloseHandle(file);
    return NoReplace::Done;
}

// Zero flags also leave out copying, so a move to another volume fails.
Expected<NoReplace, std::string> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), 0)) return NoReplace::Done;
    if (taken(::GetLastError())) return NoReplace::Exists;
    return unexpected(os_error_text(last_os_error()));
}

}  // namespace quarnel::platform
