#pragma once
// What the user is told when the Microsoft Edge WebView2 Runtime is not installed.
#include <string_view>

namespace quarnel::host::win32 {

inline constexpr std::string_view kMissingRuntimeMessage =
    "Quarnel needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
    "computer. Install the Evergreen WebView2 Runtime from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start Quarnel again.";

}  // namespace quarnel::host::win32
