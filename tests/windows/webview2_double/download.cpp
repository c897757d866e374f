/*
 * Plays a download from the harness's command to its end. WebView::download fires DownloadStarting
 * with a proposed path, waits for handlers and deferrals, then opens the file and replies. After
 * that progress writes bytes, and end, reached by the harness, Cancel or a file error, closes the
 * file and posts StateChanged. The path must be settled before begin, which opens whatever
 * result_path holds by then.
 */
#include "download.hpp"

#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "text.hpp"
#include "web_view.hpp"

namespace quarnel::webview2_double {

namespace {

// Falls back to the number as text for a value missing from the table, so a report always has
// something to show. reason_name does the same.
std::string state_name(COREWEBVIEW2_DOWNLOAD_STATE state) {
    for (const auto& entry : kDownloadStateNames) {
        if (entry.value == state) return entry.name;
    }
    return std::to_string(state);
}

std::string reason_name(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    for (const auto& entry : kDownloadInterruptReasonNames) {
        if (entry.value == reason) return entry.name;
    }
    return std::to_string(reason);
}

}  // namespace

std::wstring proposed_download_path(const std::string& name) {
    PWSTR raw = nullptr;
    std::filesystem::path folder;
    // If the lookup fails the folder stays empty and the candidate is just the file name, a
    // relative path.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &raw)) && raw) folder = raw;
    // Called on both outcomes: the buffer is the caller's to free, and CoTaskMemFree ignores null.
    CoTaskMemFree(raw);
    std::filesystem::path wanted(to_utf16(name.empty() ? "download" : name));
    std::filesystem::path candidate = folder / wanted;
    // Numbers are always added to the wanted name, not to the last candidate: with "report.pdf"
    // and "report (1).pdf" present the result is "report (2).pdf". Only the last extension is
    // split off, so "a.tar.gz" becomes "a.tar (1).gz". The file isn't created here, so the name
    // isn't reserved.
    for (int n = 1; std::filesystem::exists(candidate); ++n) {
        candidate = folder / (wanted.stem().wstring() + L" (" + std::to_wstring(n) + L")" +
                              wanted.extension().wstring());
    }
    return candidate.wstring();
}

DownloadOperation::DownloadOperation(std::shared_ptr<ViewLife> life, int id, Source source)
    : ComObject("ICoreWebView2DownloadOperation"),
      life_(std::move(life)),
      id_(id),
      source_(std::move(source)) {}

// Covers a download released while still in progress; end has already closed the handle otherwise.
DownloadOperation::~DownloadOperation() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

// The getters make no usable() check, so a host holding the operation can still read its values
// after the view has closed.
HRESULT DownloadOperation::get_Uri(LPWSTR* out) { return co_string(source_.uri, out); }
HRESULT DownloadOperation::get_ContentDisposition(LPWSTR* out) {
    return co_string(source_.content_disposition, out);
}
HRESULT DownloadOperation::get_MimeType(LPWSTR* out) { return co_string(source_.mime, out); }
HRESULT DownloadOperation::get_TotalBytesToReceive(INT64* out) { return give(out, source_.total); }
HRESULT DownloadOperation::get_BytesReceived(INT64* out) { return give(out, received_); }
HRESULT DownloadOperation::get_EstimatedEndTime(LPWSTR* out) { return co_string("", out); }
HRESULT DownloadOperation::get_ResultFilePath(LPWSTR* out) {
    return co_string(to_utf8(path_), out);
}
HRESULT DownloadOperation::get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) { return give(out, state_); }
HRESULT DownloadOperation::get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) {
    return give(out, reason_);
}
HRESULT DownloadOperation::get_CanResume(BOOL* out) { return give(out, FALSE); }

HRESULT DownloadOperation::Cancel() {
    if (HRESULT hr = usable(); FAILED(hr)) return hr;
    Runtime::get().report("download-cancel", {{"view", life_->view}, {"download", id_}});
    // Cancelling a finished download is reported but changes nothing and still succeeds.
    if (!in_progress()) return S_OK;
    end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    return S_OK;
}

bool DownloadOperation::begin() {
    // CREATE_ALWAYS empties a file that already exists at the path. The share flags let others
    // read or delete the file while the download is writing it.
    file_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) return true;
    // Read at once, before another API call can overwrite it.
    DWORD error = GetLastError();
    end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
        error == ERROR_ACCESS_DENIED ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED
                                     : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
    return false;
}

// Writes text if there is some, otherwise bytes of generated filler; a negative count is treated
// as 0. With nothing to write it still fires the event.
Json DownloadOperation::progress(INT64 bytes, const std::string& text) {
    std::string data = text;
    if (data.empty()) {
        data.resize(static_cast<std::size_t>(std::max<INT64>(bytes, 0)));
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The filler follows the position in the whole download, so the file's content doesn't
            // depend on how progress is split up. With 24 bytes received, the next 4 are "yzab".
            data[i] = static_cast<char>('a' + (received_ + static_cast<INT64>(i)) % 26);
        }
    }
    DWORD written = 0;
    // A short write counts as a failure too. received_ isn't advanced then, so it covers only
    // chunks written whole.
    if (!data.empty() &&
        (file_ == INVALID_HANDLE_VALUE ||
         !WriteFile(file_, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
         written != data.size())) {
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
            COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
        return state_json();
    }
    received_ += static_cast<INT64>(data.size());
    // The event fires directly here, not through the queue, and a handler may release the last
    // outside reference; this one keeps the object alive until the state is read.
    auto keep = self();
    events_.fire<ICoreWebView2BytesReceivedChangedEventHandler>(
        "BytesReceivedChanged", static_cast<ICoreWebView2DownloadOperation*>(this),
        static_cast<IUnknown*>(nullptr));
    return state_json();
}

void DownloadOperation::end(COREWEBVIEW2_DOWNLOAD_STATE state,
                            COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    // The first end wins: a Cancel after completion, or a file error after a Cancel, alters
    // neither state nor file and posts no second StateChanged.
    if (!in_progress()) return;
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    // The browser deletes what a cancelled download wrote; other interruptions keep it.
    if (reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED) DeleteFileW(path_.c_str());
    state_ = state;
    // A completed download has no interrupt reason, whatever the caller passed.
    reason_ = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED
                  ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE
                  : reason;
    // Posted so that handlers run after the caller, often the host's own Cancel, has returned. The
    // task holds a reference and is dropped silently if the view has gone by then.
    Runtime::get().post([self = self()] {
        if (self->life_->gone()) return;
        self->events_.fire<ICoreWebView2StateChangedEventHandler>(
            "StateChanged", static_cast<ICoreWebView2DownloadOperation*>(self.get()),
            static_cast<IUnknown*>(nullptr));
        Runtime::get().report("download-result", self->state_json());
    });
}

Json DownloadOperation::state_json() const {
    return {{"view", life_->view},
            {"download", id_},
            {"uri", source_.uri},
            {"state", state_name(state_)},
            {"interruptReason", reason_name(reason_)},
            {"bytesReceived", received_},
            {"resultFilePath", to_utf8(path_)}};
}

HRESULT DownloadStartingArgs::get_ResultFilePath(LPWSTR* out) {
    return co_string(to_utf8(operation->result_path()), out);
}

// A refused value leaves the earlier path in force.
HRESULT DownloadStartingArgs::put_ResultFilePath(LPCWSTR value) {
    if (!value) return E_POINTER;
    // The runtime wants a full path.
    if (!std::filesystem::path(value).is_absolute()) return E_INVALIDARG;
    operation->set_result_path(value);
    return S_OK;
}

void WebView::download(const Json& command, Reply reply) {
    DownloadOperation::Source source{
        command.at("uri").get<std::string>(), command.value("contentDisposition", ""),
        command.value("mime", "application/octet-stream"), command.value("total", INT64{-1})};
    auto operation = make<DownloadOperation>(life_, ++downloads_made_, source);
    operation->set_result_path(proposed_download_path(command.value("name", "")));
    auto args = make<DownloadStartingArgs>(operation);
    // Keeps the web view alive through the handlers, which may release it.
    auto keep = self();
    events_.fire<ICoreWebView2DownloadStartingEventHandler>(
        "DownloadStarting", static_cast<ICoreWebView2*>(this),
        static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.get()));
    // The task holds args, args owns the gate, and the gate holds the task until it is posted.
    // This cycle ends when the gate hands the task over, so it lasts as long as a deferral stays
    // open.
    args->gate->after_handlers([self = self(), args, reply] {
        auto& operation = args->operation;
        Json result = operation->state_json();
        result["cancel"] = args->cancel != FALSE;
        result["handled"] = args->handled != FALSE;
        // A cancelled download, or one whose view has gone, never reaches begin, so no file is
        // created or emptied for it.
        if (args->cancel || self->life_->gone()) {
            reply(result);
            return;
        }
        // handled left FALSE means the host didn't replace the browser's own download display,
        // which is reported as a prompt.
        if (!args->handled) {
            Runtime::get().report(
                "prompt-shown",
                {{"view", self->view()}, {"kind", "downloads"}, {"download", operation->id()}});
        }
        if (operation->begin()) self->downloads_.push_back(operation);
        Runtime::get().report("download-started", operation->state_json());
        // result was built before begin, which may have interrupted the download, so its state is
        // refreshed before the reply.
        result["state"] = operation->state_json()["state"];
        reply(result);
    });
}

}  // namespace quarnel::webview2_double
