#pragma once
// The Win32 side of getting the app back (host/core/page_recovery.hpp): what WebView2's failed
// navigations mean, and the system's word on the network (the network list manager).
#include <WebView2.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "host/core/page_recovery.hpp"

namespace quarnel::host::win32 {

// What a failed top-frame navigation's WebErrorStatus says, in the core's terms.
[[nodiscard]] core::LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status);

// Whether the system has a network, and a call when it gets one back. Where the network list
// manager can't be reached, the network counts as there and nothing is called.
class NetworkWatch {
  public:
    explicit NetworkWatch(std::function<void()> back);
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    [[nodiscard]] bool available() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::host::win32
