#pragma once
// UTF-8 inside the double and on the channel, UTF-16 at the WebView2 edge.
#include <windows.h>

#include <string>
#include <string_view>

namespace quarnel::webview2_double {

std::wstring to_utf16(std::string_view text);
std::string to_utf8(std::wstring_view text);
std::string to_utf8(const wchar_t* text);

// A string handed out through an LPWSTR* out parameter: the caller frees it with CoTaskMemFree.
HRESULT co_string(std::string_view text, LPWSTR* out);

// "0x80070057"
std::string hresult_hex(HRESULT hr);

}  // namespace quarnel::webview2_double
