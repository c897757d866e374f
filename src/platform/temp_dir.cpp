/*
 * Asks the platform for the temporary folder: a Windows API call in one build, the TMPDIR variable
 * with a fixed fallback in the other. Only the Windows branch can return an error, and neither
 * checks that the folder exists.
 */
#include "platform/temp_dir.hpp"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/os_error.hpp"
#endif

namespace quarnel::platform {

#ifdef _WIN32

Expected<std::filesystem::path, std::string> temp_dir() {
    // GetTempPath2W exists from Windows 10 build 20348 / 11 on; older systems only have
    // GetTempPathW, so look the newer one up at run time.
    using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Looked up once, on the first call, and kept. GetModuleHandleW adds no reference to the
    // module, so there is nothing to release.
    static const auto get_temp_path = [] {
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        auto fn = kernel
                      ? reinterpret_cast<GetTempPathFn>(::GetProcAddress(kernel, "GetTempPath2W"))
                      : nullptr;
        return fn ? fn : &::GetTempPathW;
    }();
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = get_temp_path(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        return unexpected(os_error_text(last_os_error()));
    }
    // length does not count the terminating null.
    return std::filesystem::path(std::wstring(buffer, length));
}

#else

Expected<std::filesystem::path, std::string> temp_dir() {
    const char* from_env = std::getenv("TMPDIR");
    if (from_env != nullptr && *from_env != '\0') {
        return std::filesystem::path(from_env);
    }
    return std::filesystem::path("/tmp");
}

#endif

}  // namespace quarnel::platform
