#include "host/win32/utf16.hpp"

// windows.h comes before the other system headers.
// clang-format off
#include <windows.h>
#include <combaseapi.h>
// clang-format on

namespace quarnel::host::win32 {

std::string take_co_string(wchar_t* text) {
    std::string result = text ? to_utf8(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

}  // namespace quarnel::host::win32
