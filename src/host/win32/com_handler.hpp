#pragma once
// WebView2's completion and event handlers as COM objects around a C++ callable.
#include <unknwn.h>

#include <functional>
#include <utility>

#include "host/win32/com_object.hpp"
#include "host/win32/com_ptr.hpp"

namespace quarnel::host::win32 {

namespace detail {
template <typename Method>
struct InvokeSignature;
template <typename C, typename... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
    using Function = std::function<HRESULT(Args...)>;
    template <typename Interface>
    class Handler final : public ComObject<Interface> {
      public:
        Handler(const IID& iid, Function fn) : ComObject<Interface>(iid), fn_(std::move(fn)) {}

        // No exception may unwind into the caller's COM code.
        HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
            try {
                return fn_(args...);
            } catch (...) {
                return E_FAIL;
            }
        }

      private:
        Function fn_;
    };
};
}  // namespace detail

// make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
//     IID_ICoreWebView2WebMessageReceivedEventHandler, [](ICoreWebView2*, Args*) { ... })
template <typename Interface, typename Fn>
ComPtr<Interface> make_handler(const IID& iid, Fn&& fn) {
    using Signature = detail::InvokeSignature<decltype(&Interface::Invoke)>;
    using Handler = typename Signature::template Handler<Interface>;
    // A COM object owns itself: its last Release deletes it.
    return ComPtr<Interface>::adopt(
        new Handler(iid, typename Signature::Function(std::forward<Fn>(fn))));
}

}  // namespace quarnel::host::win32
