#pragma once
// Waiting on the UI thread for WebView2's asynchronous completions.
#include <functional>

namespace quarnel::host::win32 {

// Dispatches the thread's messages until done() holds; WebView2 calls its completion handlers
// from inside this loop. A quit request seen meanwhile is posted again for the main loop, and
// the wait ends early (false).
[[nodiscard]] bool pump_until(const std::function<bool()>& done);

}  // namespace quarnel::host::win32
