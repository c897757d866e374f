#pragma once
// Adds WebView2 event handlers and remembers how to remove each again: a window removes all
// of its handlers before it closes its controller.
#include <windows.h>
// EventRegistrationToken
#include <eventtoken.h>

#include <functional>
#include <vector>

#include "host/win32/com_ptr.hpp"

namespace quarnel::host::win32 {

class EventWatch {
  public:
    explicit EventWatch(std::vector<std::function<void()>>& removers) : removers_(removers) {}

    template <class Source, class Handler>
    HRESULT add(Source* source,
                HRESULT (STDMETHODCALLTYPE Source::*add_handler)(Handler*, EventRegistrationToken*),
                HRESULT (STDMETHODCALLTYPE Source::*remove_handler)(EventRegistrationToken),
                const ComPtr<Handler>& handler) {
        EventRegistrationToken token{};
        HRESULT hr = (source->*add_handler)(handler.get(), &token);
        if (FAILED(hr)) return hr;
        ComPtr<Source> held = ComPtr<Source>::share(source);
        removers_.push_back(
            [held, remove_handler, token] { (held.get()->*remove_handler)(token); });
        return hr;
    }

  private:
    std::vector<std::function<void()>>& removers_;
};

}  // namespace quarnel::host::win32
