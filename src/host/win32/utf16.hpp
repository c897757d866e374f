#pragma once
// UTF-8 inside the shell, UTF-16 at the Win32 and WebView2 edge.
#include <string>
#include <string_view>

namespace quarnel::host::win32 {

// Ill-formed input is replaced with U+FFFD rather than refused.
std::wstring to_utf16(std::string_view text);
std::string to_utf8(std::wstring_view text);

// Takes over a string WebView2 allocated with CoTaskMemAlloc; null gives "".
std::string take_co_string(wchar_t* text);

}  // namespace quarnel::host::win32
