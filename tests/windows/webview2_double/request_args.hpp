/*
 * Carries requests from a page or the runtime to the host's handlers and brings the host's
 * decisions back. The raiser fills the public fields, fires the event and afterwards reads the
 * fields that the put_ methods may have changed. New window, permission and external scheme
 * arguments own a DeferralGate: GetDeferral takes from it, and the raiser reads the answer only
 * inside gate->after_handlers. The other events have no gate, so a host can't postpone its answer
 * to them.
 */
#pragma once
// Arguments of the events a page or the runtime starts: new windows, permissions, external
// schemes, web messages, keys and process failures.
#include <memory>
#include <optional>
#include <string>

#include "com_object.hpp"
#include "deferral.hpp"
#include "text.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

// Describes the frame that asked for a new window. It is built by WebView::new_window and can't
// change afterwards, so a host may hold on to it beyond the event.
class FrameInfo final : public ComObject<FrameInfo, ICoreWebView2FrameInfo2Stubs<FrameInfo>> {
  public:
    FrameInfo(std::string name, std::string source, UINT32 id, COREWEBVIEW2_FRAME_KIND kind)
        : ComObject("ICoreWebView2FrameInfo"),
          name_(std::move(name)),
          source_(std::move(source)),
          id_(id),
          kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return co_string(name_, out); }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_string(source_, out); }
    HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** out) override {
        // A null parent goes with S_OK-style lookup rather than a missing feature: hosts walking
        // up the frames stop here.
        return give(out, nullptr);  // the main frame, or a frame whose parent is the main one
    }
    HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* out) override { return give(out, id_); }
    HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* out) override {
        return give(out, kind_);
    }

  private:
    std::string name_;
    std::string source_;
    UINT32 id_;
    COREWEBVIEW2_FRAME_KIND kind_;
};

// Holds two separate answers, new_window and handled. WebView::new_window looks at new_window
// first and at handled only when no view was supplied.
class NewWindowRequestedArgs final
    : public ComObject<NewWindowRequestedArgs,
                       ICoreWebView2NewWindowRequestedEventArgs3Stubs<NewWindowRequestedArgs>> {
  public:
    NewWindowRequestedArgs() : ComObject("ICoreWebView2NewWindowRequestedEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* value) override {
        // Kept in a Ref because the view is compared and navigated after the handlers, when the
        // host's own call has long returned.
        new_window = Ref<ICoreWebView2>::share(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** out) override {
        return new_window.copy_to(out);
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(out, handled); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        return give(out, user_initiated);
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        return gate->take(out);
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return co_string(name, out); }
    HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override {
        return source_frame.copy_to(out);
    }

    std::string uri;
    std::string name;
    BOOL user_initiated = FALSE;
    BOOL handled = FALSE;
    Ref<ICoreWebView2> new_window;
    // Set by the raiser before the event, so get_OriginalSourceFrameInfo has a frame to hand out.
    Ref<FrameInfo> source_frame;
    // Each arguments object has a gate of its own, so a deferral on one request doesn't hold up
    // another.
    std::shared_ptr<DeferralGate> gate = std::make_shared<DeferralGate>();
};

// Starts out as if the host had no opinion: state is default, which leads to a prompt, and the
// choice would be saved in the profile.
class PermissionRequestedArgs final
    : public ComObject<PermissionRequestedArgs,
                       ICoreWebView2PermissionRequestedEventArgs3Stubs<PermissionRequestedArgs>> {
  public:
    PermissionRequestedArgs() : ComObject("ICoreWebView2PermissionRequestedEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
        return give(out, kind);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        return give(out, user_initiated);
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
        return give(out, state);
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        // Accepts any value without a check; one that has no name is shown as a number in the
        // report. The last call before the answer is read wins.
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        return gate->take(out);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(out, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override {
        return give(out, saves_in_profile);
    }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
        saves_in_profile = value;
        return S_OK;
    }

    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    BOOL user_initiated = FALSE;
    // WebView::permission takes a value still at default as undecided and reports that the person
    // was prompted.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL handled = FALSE;
    // The host has to opt out: unless it passes FALSE, the result reports savesInProfile as true.
    BOOL saves_in_profile = TRUE;
    std::shared_ptr<DeferralGate> gate = std::make_shared<DeferralGate>();
};

// Used for the second stage of WebView::frame_navigation, after the navigation itself went
// uncancelled. Its cancel is separate from the one in NavigationStartingArgs and stops only the
// launch.
class ExternalUriSchemeArgs final
    : public ComObject<ExternalUriSchemeArgs, ICoreWebView2LaunchingExternalUriSchemeEventArgsStubs<
                                                  ExternalUriSchemeArgs>> {
  public:
    ExternalUriSchemeArgs() : ComObject("ICoreWebView2LaunchingExternalUriSchemeEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_string(uri, out); }
    HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* out) override {
        return co_string(initiating_origin, out);
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
        return give(out, user_initiated);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return give(out, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        // May be called after the handler returned if a deferral is held, since the raiser reads
        // cancel in after_handlers. Left at FALSE, the launch goes on to a prompt.
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        return gate->take(out);
    }

    std::string uri;
    // Empty when the harness command names no origin.
    std::string initiating_origin;
    BOOL user_initiated = FALSE;
    BOOL cancel = FALSE;
    std::shared_ptr<DeferralGate> gate = std::make_shared<DeferralGate>();
};

// Read-only for handlers: the event takes no answer, so its raiser reads nothing back.
class WebMessageReceivedArgs final
    : public ComObject<WebMessageReceivedArgs,
                       ICoreWebView2WebMessageReceivedEventArgs2Stubs<WebMessageReceivedArgs>> {
  public:
    // `text` is set for a message that was a string; `json` is always its JSON form.
    WebMessageReceivedArgs(std::string source, std::string json, std::optional<std::string> text)
        : ComObject("ICoreWebView2WebMessageReceivedEventArgs"),
          source_(std::move(source)),
          json_(std::move(json)),
          text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_string(source_, out); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
        return co_string(json_, out);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        // Comes first because the failure branch below also writes through out.
        if (!out) return E_POINTER;
        // Tells a message that isn't a string from an empty one: an empty string is still a set
        // optional and succeeds. Clearing out keeps the caller from using or freeing a leftover
        // pointer after the failure; the JSON getter still works for such a message.
        if (!text_) {
            *out = nullptr;
            return E_INVALIDARG;
        }
        return co_string(*text_, out);
    }

  private:
    std::string source_;
    std::string json_;
    std::optional<std::string> text_;
};

// Offers two independent switches: handled claims the key for the host, while browser_keys says
// whether the browser may treat it as one of its own shortcuts. Setting one leaves the other as it
// was.
class AcceleratorKeyArgs final
    : public ComObject<AcceleratorKeyArgs,
                       ICoreWebView2AcceleratorKeyPressedEventArgs2Stubs<AcceleratorKeyArgs>> {
  public:
    AcceleratorKeyArgs() : ComObject("ICoreWebView2AcceleratorKeyPressedEventArgs") {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override {
        return give(out, kind);
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override { return give(out, key); }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* out) override { return give(out, lparam); }
    HRESULT STDMETHODCALLTYPE
    get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) override {
        return give(out, status);
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(out, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* out) override {
        return give(out, browser_keys);
    }
    HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
        browser_keys = value;
        return S_OK;
    }

    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    UINT key = 0;
    INT lparam = 0;
    // The braces zero every member, so a handler never reads indeterminate key data when the
    // raiser fills in only part of it.
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    BOOL handled = FALSE;
    // Starts enabled, so a host that wants to turn off a browser shortcut must do so for each
    // event.
    BOOL browser_keys = TRUE;
};

// Has getters only, so handlers can react to the failure but not alter what is reported.
class ProcessFailedArgs final
    : public ComObject<ProcessFailedArgs,
                       ICoreWebView2ProcessFailedEventArgs3Stubs<ProcessFailedArgs>> {
  public:
    ProcessFailedArgs() : ComObject("ICoreWebView2ProcessFailedEventArgs") {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        return give(out, kind);
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
        return give(out, reason);
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override { return give(out, exit_code); }
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* out) override {
        return co_string("", out);
    }
    HRESULT STDMETHODCALLTYPE get_FailureSourceModulePath(LPWSTR* out) override {
        return co_string("", out);
    }

    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    // Stands whenever the harness gives no reason or one it doesn't know, except for an
    // unresponsive renderer, whose reason is always set to match.
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    int exit_code = 1;
};

// Built with the process id so that a host can tell which browser process ended.
class BrowserProcessExitedArgs final
    : public ComObject<BrowserProcessExitedArgs,
                       ICoreWebView2BrowserProcessExitedEventArgsStubs<BrowserProcessExitedArgs>> {
  public:
    explicit BrowserProcessExitedArgs(UINT32 pid)
        : ComObject("ICoreWebView2BrowserProcessExitedEventArgs"), pid_(pid) {}
    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* out) override {
        // Fixed, so a host sees each of these exits as a failure and takes its recovery path
        // rather than the one for a normal shutdown.
        return give(out, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override { return give(out, pid_); }

  private:
    UINT32 pid_;
};

}  // namespace quarnel::webview2_double
