#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "host/commands/image_file.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::host::commands {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A mapped network drive is a share under a drive letter: opening a file on it signs in to the
// server as a UNC path would.
bool on_local_drive(std::string_view path) {
    const wchar_t root[] = {static_cast<wchar_t>(path[0]), L':', L'\\', 0};
    switch (::GetDriveTypeW(root)) {
        case DRIVE_FIXED:
        case DRIVE_REMOVABLE:
        case DRIVE_CDROM:
        case DRIVE_RAMDISK:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_regular_file(std::string_view path,
                                                           std::uint64_t max_bytes,
                                                           std::stop_token stop) {
    // The caller checked the text (a drive letter first); the drive is asked before the file.
    if (path.size() < 3 || !on_local_drive(path)) return std::nullopt;
    // A reparse point (link, junction) in the last component is opened itself, not followed.
    Handle file(::CreateFileW(
        platform::long_path(std::filesystem::path(platform::to_utf16(path))).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        (void)file.release();
        return std::nullopt;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    LARGE_INTEGER size{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return std::nullopt;

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    std::array<std::uint8_t, 64 * 1024> chunk{};
    while (!stop.stop_requested()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return std::nullopt;
        if (got == 0) return bytes;
        if (got > max_bytes - bytes.size()) return std::nullopt;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return std::nullopt;
}

}  // namespace quarnel::host::commands
