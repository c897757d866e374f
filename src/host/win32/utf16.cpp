#include "host/win32/utf16.hpp"

// windows.h comes before the other system headers.
// clang-format off
#include <windows.h>
#include <combaseapi.h>
// clang-format on

namespace quarnel::host::win32 {

std::wstring to_utf16(std::string_view text) {
    if (text.empty()) return {};
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
    return result;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
    return result;
}

std::string take_co_string(wchar_t* text) {
    std::string result = text ? to_utf8(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

}  // namespace quarnel::host::win32
