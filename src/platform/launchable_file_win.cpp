#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/launchable_file.hpp"
#include "platform/os_error.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace {

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string last_error_text() { return os_error_text(last_os_error()); }

}  // namespace

Expected<LaunchableFile, std::string> LaunchableFile::open(const std::filesystem::path& path) {
    // Sharing reading only: writers, renames and deletes are refused while this is open, and
    // an existing writer makes the open fail.
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return unexpected(last_error_text());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        ::CloseHandle(handle);
        return unexpected(
            os_error_text(std::error_code(ERROR_BAD_EXE_FORMAT, std::system_category())));
    }
    return LaunchableFile(path, reinterpret_cast<std::intptr_t>(handle));
}

void LaunchableFile::close() {
    if (handle_ != -1) ::CloseHandle(as_handle(std::exchange(handle_, -1)));
}

Expected<std::uint64_t, std::string> LaunchableFile::size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(as_handle(handle_), &size)) return unexpected(last_error_text());
    return static_cast<std::uint64_t>(size.QuadPart);
}

Expected<std::size_t, std::string> LaunchableFile::read_at(std::uint64_t offset,
                                                           std::span<std::byte> into) const {
    std::size_t filled = 0;
    while (filled < into.size()) {
        OVERLAPPED at{};
        std::uint64_t position = offset + filled;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(as_handle(handle_), into.data() + filled, want, &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return unexpected(last_error_text());
        }
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

Expected<void, std::string> LaunchableFile::start(std::string_view argument, ChildReaper&) const {
    const std::wstring application = path_.wstring();
    // "<program>" <argument>: the program is quoted so a path with spaces stays one word.
    std::wstring command_line = L"\"" + application + L"\" " + to_utf16(argument);
    // In its own folder: the installer must not hold the shell's working folder, nor find
    // files of ours there.
    const std::wstring folder = path_.parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The name can't change while this handle is held (no delete sharing), so the program
    // the system opens by it is the file that was checked.
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, folder.c_str(), &startup, &info)) {
        return unexpected(last_error_text());
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
}

}  // namespace quarnel::platform
