#pragma once
#include <windows.h>

#include <string>

namespace quarnel::host::win32 {

// "<system message> (0x8007000E)" for a failed COM or WebView2 call.
std::string hresult_text(HRESULT hr);

}  // namespace quarnel::host::win32
