/*
 * Nests a message loop inside the caller: it drains the thread's queue, tests the condition after
 * each dispatched message, and sleeps for new input only once the queue is empty.
 */
#include "host/win32/message_pump.hpp"

#include <windows.h>

namespace quarnel::host::win32 {

PumpResult pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MSG message;
    while (!done()) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return PumpResult::Quit;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
            if (done()) return PumpResult::Done;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return PumpResult::TimedOut;
        // MWMO_INPUTAVAILABLE also wakes for input an earlier peek saw but left queued. The result
        // is ignored, since the loop tests everything again.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
    return PumpResult::Done;
}

}  // namespace quarnel::host::win32
