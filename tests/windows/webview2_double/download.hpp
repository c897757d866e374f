/*
 * Declares the two objects a host sees for a download: the operation, which lives as long as
 * someone refers to it, and the arguments of the DownloadStarting event. The arguments hold the
 * operation and a deferral gate, and the host's answers are read from them once the gate opens. A
 * changed result path goes straight to the operation, while cancel and handled stay in the
 * arguments.
 */
#pragma once
// A download the harness starts on a page: DownloadStarting, then real bytes written to the
// result file as the harness sends progress, and the end it chooses (or the shell's Cancel).
#include <memory>
#include <string>

#include "com_object.hpp"
#include "deferral.hpp"
#include "view_life.hpp"
#include "webview2_stubs.hpp"

namespace quarnel::webview2_double {

// Moves one way, from in progress to an end state, and end makes that move. The file handle is
// open at most between begin and end.
class DownloadOperation final
    : public ComObject<DownloadOperation, ICoreWebView2DownloadOperationStubs<DownloadOperation>> {
  public:
    // What the page's server would have told about the download; fixed when the operation is made.
    struct Source {
        std::string uri;
        std::string content_disposition;
        std::string mime;
        // Stays -1 when the harness's command gives no total. It isn't compared with the bytes
        // received.
        INT64 total = -1;
    };
    DownloadOperation(std::shared_ptr<ViewLife> life, int id, Source source);
    ~DownloadOperation() override;
    HRESULT usable() const { return life_->check(); }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* out) override;
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* out) override;
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override;
    HRESULT STDMETHODCALLTYPE
    get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override;
    HRESULT STDMETHODCALLTYPE Cancel() override;
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* out) override;

    int id() const { return id_; }
    bool in_progress() const { return state_ == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS; }
    const std::wstring& result_path() const { return path_; }
    // Only stores the path. A file that begin has already opened isn't moved or renamed.
    void set_result_path(std::wstring path) { path_ = std::move(path); }
    // Opens the result file; false (and interrupted) when it can't be written.
    bool begin();
    // Appends `bytes` bytes (or `text`) and fires BytesReceivedChanged.
    Json progress(INT64 bytes, const std::string& text);
    // Does nothing unless the download is in progress, so callers needn't check first.
    void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);
    Json state_json() const;

  private:
    std::shared_ptr<ViewLife> life_;
    int id_;
    Source source_;
    std::wstring path_;
    // INVALID_HANDLE_VALUE, not null, marks no open file, as that is what CreateFileW returns on
    // failure.
    HANDLE file_ = INVALID_HANDLE_VALUE;
    INT64 received_ = 0;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
};

// Handlers write their answers here, and WebView::download reads them only after every deferral is
// complete, so a host may still set them after its handler has returned.
class DownloadStartingArgs final
    : public ComObject<DownloadStartingArgs,
                       ICoreWebView2DownloadStartingEventArgsStubs<DownloadStartingArgs>> {
  public:
    explicit DownloadStartingArgs(Ref<DownloadOperation> operation)
        : ComObject("ICoreWebView2DownloadStartingEventArgs"), operation(std::move(operation)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
        return operation.copy_to(out);
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return give(out, cancel); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return give(out, handled); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
        return gate->take(out);
    }

    Ref<DownloadOperation> operation;
    // Defaults stand when no handler is registered or none sets them: the download goes ahead and
    // the browser's display is reported as shown.
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    // Has to be owned by a shared_ptr, because take calls shared_from_this so that each deferral
    // can keep the gate alive.
    std::shared_ptr<DeferralGate> gate = std::make_shared<DeferralGate>();
};

// Where the runtime proposes to save `name`: the user's Downloads folder, numbered like
// "name (1).ext" when the name is taken.
std::wstring proposed_download_path(const std::string& name);

}  // namespace quarnel::webview2_double
