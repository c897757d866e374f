#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/temp_dir.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

Expected<std::filesystem::path, std::string> temp_dir() {
    // GetTempPath2W exists from Windows 10 build 20348 / 11 on; older systems only have
    // GetTempPathW, so the newer one is looked up at run time.
    using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
    static const GetTempPathFn get_temp_path = [] {
        auto newer = system_procedure<GetTempPathFn>(L"kernel32.dll", "GetTempPath2W");
        return newer ? newer : &::GetTempPathW;
    }();
    // Both return at most MAX_PATH + 1 characters.
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD length = get_temp_path(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) {
        return unexpected(os_error_text(last_os_error()));
    }
    return std::filesystem::path(std::wstring(buffer, length));
}

Expected<std::filesystem::path, std::string> private_runtime_dir() { return temp_dir(); }

}  // namespace quarnel::platform
