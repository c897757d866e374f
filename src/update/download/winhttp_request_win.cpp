/*
 * Makes WinHTTP's asynchronous calls look blocking, yet able to end on a cancel flag or a
 * deadline. Each step starts an operation and waits on a completion record, which the status
 * callback fills from WinHTTP's side. The record is shared, so it outlives the request object
 * until the handle's closing is reported. Steps run one at a time, in WinHTTP's order: send,
 * receive, then query and read until the body ends.
 */
#include "update/download/winhttp_request_win.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "update/download/https_download.hpp"

namespace quarnel::update {

namespace {
// How long one wait for WinHTTP may last before the cancel flag is looked at again.
constexpr std::chrono::milliseconds kCancelPollInterval{100};
}  // namespace

// The meeting point of the waiting thread and the callback. The mutex guards the result fields;
// one set of them is enough because a request has one operation under way at a time.
struct WinHttpCompletion {
    std::mutex mutex;
    std::condition_variable completed;
    bool done = false;
    bool ok = false;
    DWORD error = 0;
    DWORD bytes = 0;
    // Lives here and not in the request, so that a read given up midway still has valid memory to
    // write to.
    std::vector<std::byte> buffer = std::vector<std::byte>(kTransferBufferSize);
    // Released when WinHTTP reports the handle closing: its last call into us.
    std::shared_ptr<WinHttpCompletion> self;

    void finish(bool succeeded, DWORD code, DWORD count) {
        std::lock_guard lock(mutex);
        done = true;
        ok = succeeded;
        error = code;
        bytes = count;
        completed.notify_all();
    }
};

namespace {

// WinHTTP may call this on its own threads. The context is the record's address, kept valid by the
// record's self reference; a notice without a context is ignored.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                        DWORD length) noexcept {
    auto* pending = reinterpret_cast<WinHttpCompletion*>(context);
    if (!pending) return;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            pending->finish(true, 0, 0);
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            // Here the information points to the byte count; 0 means the body has ended.
            pending->finish(true, 0, information ? *static_cast<DWORD*>(information) : 0);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            // For a finished read, the length argument is the number of bytes placed in the
            // buffer.
            pending->finish(true, 0, length);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(information);
            pending->finish(false, result ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
            break;
        }
        case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING: {
            std::shared_ptr<WinHttpCompletion> last;
            std::lock_guard lock(pending->mutex);
            last = std::move(pending->self);
            break;  // `last` goes after the lock: it may be the record's last owner
        }
        default:
            break;
    }
}

}  // namespace

// The connection must belong to a session opened for asynchronous use, since the results arrive
// through the callback. On failure the result is null and GetLastError tells why.
std::unique_ptr<WinHttpRequest> WinHttpRequest::open(HINTERNET connect, const wchar_t* target,
                                                     bool secure) {
    HINTERNET handle =
        ::WinHttpOpenRequest(connect, L"GET", target, nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!handle) return nullptr;
    auto pending = std::make_shared<WinHttpCompletion>();
    auto context = reinterpret_cast<DWORD_PTR>(pending.get());
    constexpr DWORD kFlags = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES;
    // The context is set on the handle itself, so that the closing notice carries it even if
    // nothing was ever sent.
    if (::WinHttpSetStatusCallback(handle, on_status, kFlags, 0) ==
            WINHTTP_INVALID_STATUS_CALLBACK ||
        !::WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context))) {
        // Closing the handle can change the last error, so it is kept and put back for the caller.
        DWORD error = ::GetLastError();
        ::WinHttpCloseHandle(handle);
        ::SetLastError(error);
        return nullptr;
    }
    // Set only once callback and context are in place: from here the closing notice is what drops
    // this reference.
    pending->self = pending;
    return std::make_unique<WinHttpRequest>(handle, std::move(pending));
}

WinHttpRequest::WinHttpRequest(HINTERNET handle, std::shared_ptr<WinHttpCompletion> pending)
    : handle_(handle), pending_(std::move(pending)) {}

WinHttpRequest::~WinHttpRequest() { close(); }

void WinHttpRequest::close() {
    // The handle is cleared as it is closed, so a second close, such as the destructor's after a
    // timeout, does nothing.
    if (handle_) ::WinHttpCloseHandle(std::exchange(handle_, nullptr));
}

// The next read overwrites these bytes.
std::span<const std::byte> WinHttpRequest::buffer() const { return pending_->buffer; }

WinHttpRequest::Result WinHttpRequest::wait(const std::atomic<bool>& cancel,
                                            Clock::time_point deadline) {
    std::unique_lock lock(pending_->mutex);
    // A completion that is already there wins over a cancel or a passed deadline. Otherwise the
    // cancel flag is looked at before the clock, and both again at least about every 100 ms.
    while (!pending_->done) {
        End given_up = cancel.load()              ? End::kCancelled
                       : Clock::now() >= deadline ? End::kTimedOut
                                                  : End::kDone;
        if (given_up != End::kDone) {
            // The callback takes the same mutex, so a notice delivered during the close would
            // block if the lock were still held.
            lock.unlock();
            close();  // WinHTTP ends the operation; its completion goes to the record alone
            return {given_up, false, 0, 0};
        }
        pending_->completed.wait_for(lock, kCancelPollInterval);
    }
    // Cleared for the next operation, which would otherwise return at once with this result.
    pending_->done = false;
    return {End::kDone, pending_->ok, pending_->error, pending_->bytes};
}

WinHttpRequest::Result WinHttpRequest::started(BOOL accepted, const std::atomic<bool>& cancel,
                                               Clock::time_point deadline) {
    // A refused call brings no completion, so waiting for one would last until the deadline. It
    // counts as done but not ok, with the system's error.
    if (!accepted) return {End::kDone, false, ::GetLastError(), 0};
    return wait(cancel, deadline);
}

WinHttpRequest::Result WinHttpRequest::send(const std::atomic<bool>& cancel,
                                            Clock::time_point deadline) {
    // A wait that gave up has closed the handle; later steps then report a cancel, even if the
    // cause was a timeout.
    if (!handle_) return {End::kCancelled, false, 0, 0};
    auto context = reinterpret_cast<DWORD_PTR>(pending_.get());
    return started(::WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                        WINHTTP_NO_REQUEST_DATA, 0, 0, context),
                   cancel, deadline);
}

WinHttpRequest::Result WinHttpRequest::receive(const std::atomic<bool>& cancel,
                                               Clock::time_point deadline) {
    if (!handle_) return {End::kCancelled, false, 0, 0};
    return started(::WinHttpReceiveResponse(handle_, nullptr), cancel, deadline);
}

WinHttpRequest::Result WinHttpRequest::query_available(const std::atomic<bool>& cancel,
                                                       Clock::time_point deadline) {
    if (!handle_) return {End::kCancelled, false, 0, 0};
    return started(::WinHttpQueryDataAvailable(handle_, nullptr), cancel, deadline);
}

WinHttpRequest::Result WinHttpRequest::read(DWORD size, const std::atomic<bool>& cancel,
                                            Clock::time_point deadline) {
    if (!handle_) return {End::kCancelled, false, 0, 0};
    // Never more than the buffer holds; a larger request is cut and the rest stays for the next
    // read. The count comes with the completion, hence the null argument.
    size = std::min<DWORD>(size, static_cast<DWORD>(pending_->buffer.size()));
    return started(::WinHttpReadData(handle_, pending_->buffer.data(), size, nullptr), cancel,
                   deadline);
}

}  // namespace quarnel::update
