/*
 * Converts text between UTF-8 and UTF-16 by calling the Win32 conversion twice, first to measure
 * and then to fill, and formats HRESULTs as hex. co_string builds on to_utf16 to return strings in
 * COM task memory.
 */
#include "text.hpp"

#include <cstdio>
#include <cstring>

namespace quarnel::webview2_double {

std::wstring to_utf16(std::string_view text) {
    // The Win32 call treats a zero length as an error, so empty text returns early.
    if (text.empty()) return {};
    int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

// The explicit view selects the overload above; passing the pointer itself would call this
// function again without end.
std::string to_utf8(const wchar_t* text) { return text ? to_utf8(std::wstring_view(text)) : ""; }

HRESULT co_string(std::string_view text, LPWSTR* out) {
    if (!out) return E_POINTER;
    std::wstring wide = to_utf16(text);
    // One extra unit for the terminator, which c_str() supplies to the copy: "ab" takes 6 bytes.
    auto bytes = (wide.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, wide.c_str(), bytes);
    return S_OK;
}

std::string hresult_hex(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return code;
}

}  // namespace quarnel::webview2_double
