/*
 * Tells whether a message box would reach a person and shows one if so. The error box makes that
 * check itself, so callers need no test first, and it blocks until dismissed.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/dialogs.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace {

bool desktop_is_visible() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        return true;  // can't tell: assume a person is there
    }
    // Services usually run on a window station without this flag, where a box would wait unseen.
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool dialogs_suppressed() {
#ifdef QUARNEL_TEST_BUILD
    const char* value = std::getenv("QUARNEL_TEST_NO_DIALOGS");
    // Unset, empty and "0" leave dialogs on; "1" or other text suppresses them.
    return value && *value && std::string_view(value) != "0";
#else
    return false;
#endif
}

}  // namespace

bool can_show_dialogs() { return !dialogs_suppressed() && desktop_is_visible(); }

void show_error_box(std::string_view message) {
    if (!can_show_dialogs()) return;
    std::wstring text = to_utf16(message);
    MessageBoxW(nullptr, text.c_str(), L"Quarnel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quarnel::platform
