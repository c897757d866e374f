/*
 * Turns a WinHTTP or system error code into a readable message and into one of the download
 * failure kinds. The two results are worked out independently from the same code.
 */
#include "update/download/winhttp_errors_win.hpp"

#include <winhttp.h>

#include "platform/utf16_win.hpp"
#include "update/download/download_errors.hpp"

namespace quarnel::update {

std::string winhttp_message(DWORD code) {
    wchar_t* raw = nullptr;
    // The system allocates the text, which LocalFree releases below. Inserts are ignored because
    // no arguments are passed for them.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll");
    // WinHTTP's own codes have their texts in winhttp.dll, not in the system table. Other codes,
    // or a process without that module loaded, use the system's.
    flags |= (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST && winhttp)
                 ? FORMAT_MESSAGE_FROM_HMODULE
                 : FORMAT_MESSAGE_FROM_SYSTEM;
    // With the allocate flag the buffer argument is the address of the pointer, hence the cast. A
    // length of 0 means no text was found.
    DWORD length =
        ::FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    std::wstring text = length ? std::wstring(raw, length) : std::wstring();
    ::LocalFree(raw);
    // System texts usually end in a full stop and a line break; trimmed, "Timed out.\r\n" reads as
    // "Timed out (os error 12002)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    std::string message = text.empty() ? "WinHTTP error" : platform::to_utf8(text);
    return message + " (os error " + std::to_string(code) + ")";
}

bool is_winhttp_timeout(DWORD code) {
    return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

std::string_view winhttp_failure_kind(DWORD code) {
    // Timeouts are sorted out first, as the switch below has no case for them.
    if (is_winhttp_timeout(code)) return errors::kTimedOut;
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return errors::kDnsFailed;
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return errors::kConnectionFailed;
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return errors::kTooManyRedirects;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return errors::kBadStatus;
        case ERROR_WINHTTP_HEADER_NOT_FOUND:
            return errors::kBadHeader;
        case ERROR_WINHTTP_INVALID_URL:
            return errors::kBadUrl;
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return errors::kUnsupportedScheme;
        // Failures of the secure channel, of the server's certificate and a request for a client
        // certificate share one kind.
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return errors::kTlsFailed;
        default:
            return errors::kNetworkError;
    }
}

}  // namespace quarnel::update
