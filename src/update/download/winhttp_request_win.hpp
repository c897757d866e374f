#pragma once
// One WinHTTP request in asynchronous mode, driven from the calling thread: each call starts an
// operation and waits for WinHTTP's completion while it watches the cancel flag and the
// deadline. Giving up closes the request handle, which is how WinHTTP cancels; no thread of
// ours is left behind, and what WinHTTP may still touch (the read buffer, the completion
// record) lives until WinHTTP reports the handle closed.
#include <windows.h>
//
#include <winhttp.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <span>

namespace quarnel::update {

struct WinHttpCompletion;  // what WinHTTP's status callback fills in

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetCloser>;

class WinHttpRequest {
  public:
    using Clock = std::chrono::steady_clock;

    // A request on `connect` (a session opened with WINHTTP_FLAG_ASYNC). Null when WinHTTP
    // refused; GetLastError() then tells why.
    static std::unique_ptr<WinHttpRequest> open(HINTERNET connect, const wchar_t* target,
                                                bool secure);
    WinHttpRequest(HINTERNET handle, std::shared_ptr<WinHttpCompletion> pending);
    ~WinHttpRequest();
    WinHttpRequest(const WinHttpRequest&) = delete;
    WinHttpRequest& operator=(const WinHttpRequest&) = delete;

    enum class End { kDone, kCancelled, kTimedOut };
    struct Result {
        End end;
        bool ok;
        DWORD error;  // when not ok
        DWORD bytes;  // query_available, read
    };

    HINTERNET handle() const { return handle_; }

    // Sends the request, then waits for the response's head.
    Result send(const std::atomic<bool>& cancel, Clock::time_point deadline);
    Result receive(const std::atomic<bool>& cancel, Clock::time_point deadline);
    Result query_available(const std::atomic<bool>& cancel, Clock::time_point deadline);
    // Reads at most buffer().size() bytes into buffer().
    Result read(DWORD size, const std::atomic<bool>& cancel, Clock::time_point deadline);
    std::span<const std::byte> buffer() const;

  private:
    Result wait(const std::atomic<bool>& cancel, Clock::time_point deadline);
    Result started(BOOL accepted, const std::atomic<bool>& cancel, Clock::time_point deadline);
    void close();

    HINTERNET handle_;
    std::shared_ptr<WinHttpCompletion> pending_;
};

}  // namespace quarnel::update
