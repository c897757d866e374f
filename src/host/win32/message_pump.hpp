#pragma once
// Waiting on the UI thread for WebView2's asynchronous completions.
#include <chrono>
#include <functional>

namespace quarnel::host::win32 {

enum class PumpResult {
    Done,      // done() holds
    Quit,      // a quit request came; it is posted again for the main loop
    TimedOut,  // the runtime never answered
};

// Dispatches the thread's messages until done() holds, a quit request comes or `timeout`
// passes; WebView2 calls its completion handlers from inside this loop.
[[nodiscard]] PumpResult pump_until(const std::function<bool()>& done,
                                    std::chrono::milliseconds timeout);

// How long start-up waits for the runtime, which starts a browser process on first use.
inline constexpr std::chrono::seconds kRuntimeAnswerTimeout{60};

}  // namespace quarnel::host::win32
