#pragma once
// What people expect of a desktop web app and the page can't do itself: links leave for the
// default browser, downloads land in the download folder, the app's own pages may notify.
// Zoom (Ctrl+plus/minus/0, Ctrl+wheel) and printing (Ctrl+P) are WebView2's own and stay on.
#include <windows.h>

#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/expected.hpp"

namespace quarnel::host::win32 {

// `frame` is the window whose title shows download progress; `own_origins` are the origins
// whose pages stay in the shell and may show notifications.
[[nodiscard]] Expected<void, std::string> attach_browser_behaviour(
    HWND frame, ICoreWebView2* view, std::vector<std::string> own_origins);

}  // namespace quarnel::host::win32
