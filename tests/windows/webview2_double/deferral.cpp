/*
 * Counts the deferrals taken during one event and posts its continuation when none is left. take
 * and completed_one move the count, while after_handlers marks the handlers as returned.
 */
#include "deferral.hpp"

namespace quarnel::webview2_double {

HRESULT DeferralGate::take(ICoreWebView2Deferral** out) {
    if (!out) return E_POINTER;
    if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
    ++taken_;
    ++outstanding_;
    *out = new Deferral(shared_from_this());
    return S_OK;
}

void DeferralGate::after_handlers(std::function<void()> then) {
    handlers_done_ = true;
    then_ = std::move(then);
    maybe_continue();
}

void DeferralGate::completed_one() {
    --outstanding_;
    maybe_continue();
}

void DeferralGate::maybe_continue() {
    // A deferral completed inside its handler brings the count from 1 to 0 but stops here, as
    // handlers_done_ is still false; after_handlers then posts. Emptying then_ keeps it to one
    // run.
    if (!handlers_done_ || outstanding_ > 0 || !then_) return;
    Runtime::get().post(std::exchange(then_, nullptr));
}

HRESULT Deferral::Complete() {
    if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
    if (completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    completed_ = true;
    gate_->completed_one();
    return S_OK;
}

void Deferral::last_release() {
    if (completed_) return;
    Runtime::get().report("deferral-dropped");
    completed_ = true;
    gate_->completed_one();
}

}  // namespace quarnel::webview2_double
