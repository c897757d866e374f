#pragma once
// How WinHTTP's error codes read in download failures (download_errors.hpp).
#include <windows.h>

#include <string>
#include <string_view>

namespace quarnel::update {

// "<the system's text> (os error <code>)".
std::string winhttp_message(DWORD code);

// The failure kind a WinHTTP error code belongs to.
std::string_view winhttp_failure_kind(DWORD code);

// True for the codes WinHTTP ends a stalled call with (Wine passes on the socket's own).
bool is_winhttp_timeout(DWORD code);

}  // namespace quarnel::update
