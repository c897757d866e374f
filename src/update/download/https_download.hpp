#pragma once
// One HTTPS GET on the system's HTTP client (libcurl, or WinHTTP on Windows), split into "wait
// for the final response's head" and "stream the body in bounded chunks", so that the caller
// can inspect the head before it prepares any file. Both backends give the same outcomes and
// messages (download_errors.hpp): TLS 1.2 at least, redirects followed on https only.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quarnel::update {

struct HttpsRequestLimits {
    std::chrono::milliseconds total_timeout;
    std::chrono::milliseconds connect_timeout;
    std::string extra_ca_file;  // PEM certificates trusted besides the system store, or ""
    std::string user_agent;     // the User-Agent header, or "" for the client's own
    std::string proxy;          // "host:port" of an HTTP proxy, or "" for the system's settings
};

// Redirects followed before the download fails; each must stay on https.
inline constexpr int kMaxRedirects = 5;

// The body is handed over in pieces of at most this many bytes: the client's receive buffer
// is this size, so no chunk is copied into a second buffer of ours.
inline constexpr std::size_t kTransferBufferSize = 65'536;

class HttpsDownload {
  public:
    enum class ChunkAction { kContinue, kStop };
    using ChunkHandler = std::function<ChunkAction(std::span<const std::byte>)>;

    enum class BodyEnd { kComplete, kStoppedByHandler, kCancelled, kFailed };
    struct BodyResult {
        BodyEnd end;
        std::string message;  // for kFailed
    };

    HttpsDownload(HttpsDownload&&) noexcept;
    HttpsDownload& operator=(HttpsDownload&&) noexcept;
    ~HttpsDownload();

    // Sends the GET and returns once the head of the final response (after redirects) has
    // arrived. Transport failures come back as "<url>: <kind>: <detail>". While waiting,
    // a raised cancel flag ends the wait.
    struct OpenResult;
    static OpenResult open(const std::string& url, const HttpsRequestLimits& limits,
                           const std::atomic<bool>& cancel);

    long status() const;
    std::string final_url() const;
    bool redirected() const;
    std::optional<std::string> header(const char* name) const;
    // The length the client itself reads the body by, when the final response announced one
    // it could parse.
    std::optional<std::uint64_t> framed_length() const;

    // Hands each body piece to `handler` until the body ends, the handler answers kStop, the
    // transfer fails, or the cancel flag is seen raised while no data is waiting.
    BodyResult stream_body(const ChunkHandler& handler, const std::atomic<bool>& cancel);

  private:
    struct Transfer;
    explicit HttpsDownload(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
};

struct HttpsDownload::OpenResult {
    enum class Kind { kOpened, kFailed, kCancelled } kind;
    std::optional<HttpsDownload> download;
    std::string message;
};

}  // namespace quarnel::update
