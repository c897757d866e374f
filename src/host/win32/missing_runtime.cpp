#include "host/win32/missing_runtime.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

namespace {

bool desktop_is_visible() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = GetProcessWindowStation();
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        return true;  // can't tell: assume a person is there
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool dialogs_suppressed() {
#ifdef QUARNEL_TEST_BUILD
    // Automated runs of test builds have nobody to press OK.
    const char* value = std::getenv("QUARNEL_TEST_NO_DIALOGS");
    return value && *value && std::string_view(value) != "0";
#else
    return false;
#endif
}

}  // namespace

void show_missing_runtime_box() {
    if (dialogs_suppressed() || !desktop_is_visible()) return;
    // The box shows the two sentences as two paragraphs.
    std::string message(kMissingRuntimeMessage);
    if (auto end = message.find(". "); end != std::string::npos) message.replace(end, 2, ".\n\n");
    std::wstring text = to_utf16(message);
    MessageBoxW(nullptr, text.c_str(), L"Quarnel", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quarnel::host::win32
