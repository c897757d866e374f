#include "host/win32/message_pump.hpp"

#include <windows.h>

namespace quarnel::host::win32 {

bool pump_until(const std::function<bool()>& done) {
    MSG message;
    while (!done()) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        if (got < 0) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

}  // namespace quarnel::host::win32
