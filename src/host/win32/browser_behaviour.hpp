#pragma once
// What people expect of a desktop web app and the page can't do itself: links leave for the
// default browser, downloads land in the download folder, the app's own pages may notify.
// Zoom (Ctrl+plus/minus/0, Ctrl+wheel) and printing (Ctrl+P) are WebView2's own and stay on.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "WebView2.h"
#include "host/core/window_core.hpp"
#include "host/win32/event_watch.hpp"
#include "platform/expected.hpp"

namespace quarnel::host::win32 {

class BrowserBehaviour;

// The person's default browser (or mail program for mailto:). Runs a shell verb: never from
// inside a WebView2 handler.
void open_externally(const std::string& address);

// The behaviour lives as long as the returned pointer is held, and no longer than the handlers
// `watch` removes; the window core, which decides where the page goes and keeps its downloads,
// outlives it.
[[nodiscard]] Expected<std::shared_ptr<BrowserBehaviour>, std::string> attach_browser_behaviour(
    ICoreWebView2* view, core::WindowCore& core, std::vector<std::string> own_origins,
    EventWatch& watch);

}  // namespace quarnel::host::win32
