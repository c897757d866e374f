/*
 * Formats an HRESULT as the system's message followed by the code in hex.
 */
#include "host/win32/hresult.hpp"

#include <cstdio>
#include <system_error>

namespace quarnel::host::win32 {

std::string hresult_text(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string message = std::system_category().message(static_cast<int>(hr));
    // System messages can end in a full stop and line break, which would otherwise sit before the
    // code.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    // With no message left, the code stands alone without parentheses.
    return message.empty() ? std::string(code) : message + " (" + code + ")";
}

}  // namespace quarnel::host::win32
