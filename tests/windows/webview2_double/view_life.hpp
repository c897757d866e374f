#pragma once
// Whether a web view can still be called: shared by its controller, its web view and the
// objects they hand out.
#include <windows.h>

#include "runtime.hpp"

namespace quarnel::webview2_double {

struct ViewLife {
    int view = 0;         // the number reports carry
    bool closed = false;  // Close() on the controller, or its last Release
    bool dead = false;    // its browser process exited

    HRESULT check() const {
        if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
        if (closed || dead) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return S_OK;
    }
    bool gone() const { return closed || dead; }
};

}  // namespace quarnel::webview2_double
