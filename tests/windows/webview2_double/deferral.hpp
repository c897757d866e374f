#pragma once
// Deferrals of event arguments: what follows an event waits until the handlers have returned
// and every deferral they took is complete.
#include <functional>
#include <memory>

#include "com_object.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

class DeferralGate : public std::enable_shared_from_this<DeferralGate> {
  public:
    HRESULT take(ICoreWebView2Deferral** out);
    // Posted once the handlers have returned (now) and the deferrals are complete.
    void after_handlers(std::function<void()> then);
    void completed_one();
    bool taken() const { return taken_ > 0; }

  private:
    void maybe_continue();
    int taken_ = 0;
    int outstanding_ = 0;
    bool handlers_done_ = false;
    std::function<void()> then_;
};

class Deferral final : public ComObject<Deferral, ICoreWebView2DeferralStubs<Deferral>> {
  public:
    explicit Deferral(std::shared_ptr<DeferralGate> gate)
        : ComObject("ICoreWebView2Deferral"), gate_(std::move(gate)) {}
    HRESULT STDMETHODCALLTYPE Complete() override;
    // A deferral dropped without Complete would hang the event for good; reported, then let go.
    void last_release();

  private:
    std::shared_ptr<DeferralGate> gate_;
    bool completed_ = false;
};

}  // namespace quarnel::webview2_double
