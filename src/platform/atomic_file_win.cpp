/*
 * Writes and flushes a temporary file through an exclusive handle, closes it and moves it over the
 * target. The handle has to be closed before the file can be moved or deleted, as it was opened
 * without sharing. Error text is taken before any clean-up, because later system calls may
 * overwrite the thread's last error.
 */
#include <windows.h>

#include <atomic>
#include <memory>

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueFile = std::unique_ptr<void, HandleCloser>;

std::string last_error_text() { return os_error_text(last_os_error()); }

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length: 5368709120 bytes go out as at most 4294967295 first,
        // leaving 1073741825 for the next round.
        DWORD chunk = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        // A successful call that wrote nothing would loop for ever; it also leaves no error of its
        // own, so one is set for the caller's text.
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

Expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp = path;
    temp += L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    const std::wstring temp_name = long_path(temp);

    UniqueFile file(::CreateFileW(temp_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // INVALID_HANDLE_VALUE isn't null, so without release() the deleter would pass it to
    // CloseHandle.
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return unexpected(last_error_text());
    }
    if (!write_all(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
        std::string text = last_error_text();
        file.reset();
        ::DeleteFileW(temp_name.c_str());
        return unexpected(std::move(text));
    }
    file.reset();
    // Write-through: the rename is on the disk when the call returns, like fsync + rename.
    if (!::MoveFileExW(temp_name.c_str(), long_path(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::string text = last_error_text();
        ::DeleteFileW(temp_name.c_str());
        return unexpected(std::move(text));
    }
    return {};
}

}  // namespace quarnel::platform
