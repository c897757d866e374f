#pragma once
// UTF-8 inside the shell, UTF-16 at the Win32 and WebView2 edge.
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf16_win.hpp"

namespace quarnel::host::win32 {

// The platform's converters: ill-formed input is replaced with U+FFFD rather than refused.
using platform::to_utf16;
using platform::to_utf8;

// Takes over a string WebView2 allocated with CoTaskMemAlloc; null gives "".
std::string take_co_string(wchar_t* text);

// Calls a getter that hands out such a string through its last parameter, as
// `[&](LPWSTR* out) { return args->get_Source(out); }`; nullopt when the call fails.
template <typename Getter>
std::optional<std::string> read_co_string(Getter&& getter) {
    wchar_t* raw = nullptr;
    bool ok = getter(&raw) >= 0;  // SUCCEEDED
    std::string text = take_co_string(raw);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace quarnel::host::win32
