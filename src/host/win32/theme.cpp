#include "host/win32/theme.hpp"

#include <windows.h>

namespace quarnel::host::win32 {

Theme system_theme() {
    // Windows keeps the choice only here; without the value (older systems) apps are light.
    DWORD light = 1;
    DWORD size = sizeof light;
    LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0 ? Theme::Dark : Theme::Light;
}

}  // namespace quarnel::host::win32
