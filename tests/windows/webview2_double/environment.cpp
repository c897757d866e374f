/*
 * Makes a controller in two halves: the call checks its arguments and answers with an HRESULT,
 * then a posted task builds the controller and invokes the completion handler. Both halves read
 * `dead_`, which browser_exited sets at once, so a request still queued when the browser process
 * ends completes with a failure. Posted tasks hold a reference to the environment, which could
 * otherwise lose its last one before they run.
 */
#include "environment.hpp"

#include "controller.hpp"
#include "request_args.hpp"
#include "text.hpp"

namespace quarnel::webview2_double {

Environment::Environment(std::string user_data_folder)
    : ComObject("ICoreWebView2Environment"), user_data_folder_(std::move(user_data_folder)) {}

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
    if (!handler) return E_POINTER;
    if (dead_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!IsWindow(parent)) return E_INVALIDARG;
    // A failure planned here is the call's own result and the handler isn't invoked; one planned
    // for "controller-completed" reaches the handler after the call has returned S_OK.
    if (auto failure = Runtime::get().planned_failure("controller")) return *failure;
    Runtime::get().report("controller-requested",
                          {{"parent", reinterpret_cast<std::uintptr_t>(parent)}});
    auto held = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    Runtime::get().post([self = self(), held, parent] {
        if (auto failure = Runtime::get().planned_failure("controller-completed")) {
            held->Invoke(*failure, nullptr);
            return;
        }
        // Checked a second time because the window or the browser process may be gone by the time
        // this task runs.
        if (self->dead_ || !IsWindow(parent)) {
            held->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
            return;
        }
        auto life = std::make_shared<ViewLife>();
        life->view = Runtime::get().next_view_number();
        auto controller = make<Controller>(self, parent, life);
        Runtime::get().report("controller",
                              {{"view", life->view},
                               {"parent", reinterpret_cast<std::uintptr_t>(parent)},
                               {"window", reinterpret_cast<std::uintptr_t>(controller->window())}});
        // The local reference ends with this task, so a host that keeps the controller must add
        // its own during Invoke.
        held->Invoke(S_OK, controller.get());
    });
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* out) {
    if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
    return co_string(Runtime::get().browser_version(), out);
}

HRESULT Environment::get_UserDataFolder(LPWSTR* out) {
    if (HRESULT hr = Runtime::get().check_thread(); FAILED(hr)) return hr;
    return co_string(user_data_folder_, out);
}

// A second call finds `dead_` set and returns, so the exit event is queued once.
void Environment::browser_exited() {
    if (dead_) return;
    dead_ = true;
    Runtime::get().post([self = self()] {
        auto args = make<BrowserProcessExitedArgs>(GetCurrentProcessId());
        self->events_.fire<ICoreWebView2BrowserProcessExitedEventHandler>(
            "BrowserProcessExited", static_cast<ICoreWebView2Environment*>(self.get()),
            static_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(args.get()));
        Runtime::get().report("browser-process-exited");
    });
}

}  // namespace quarnel::webview2_double
