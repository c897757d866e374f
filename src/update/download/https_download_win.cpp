#include <windows.h>
//
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/utf16_win.hpp"
#include "update/download/content_length.hpp"
#include "update/download/extra_ca_win.hpp"
#include "update/download/gzip_inflater.hpp"
#include "update/download/https_download.hpp"

namespace quarnel::update {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for WinHTTP may last before the cancel flag is looked at again.
constexpr std::chrono::milliseconds kCancelPollInterval{100};
constexpr DWORD kMaxRedirects = 5;

struct InternetCloser {
    void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetCloser>;

std::string winhttp_message(DWORD code) {
    wchar_t* raw = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE winhttp = ::GetModuleHandleW(L"winhttp.dll");
    flags |= (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST && winhttp)
                 ? FORMAT_MESSAGE_FROM_HMODULE
                 : FORMAT_MESSAGE_FROM_SYSTEM;
    DWORD length =
        ::FormatMessageW(flags, winhttp, code, 0, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    std::wstring text = length ? std::wstring(raw, length) : std::wstring();
    ::LocalFree(raw);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    std::string message = text.empty() ? "WinHTTP error" : platform::to_utf8(text);
    return message + " (os error " + std::to_string(code) + ")";
}

const char* transport_kind(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Dns Failed";
        case ERROR_WINHTTP_CANNOT_CONNECT:
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "Connection Failed";
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:  // what Wine's WinHTTP passes on
            return "Timed Out";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "Too Many Redirects";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "Bad Status";
        case ERROR_WINHTTP_HEADER_NOT_FOUND:
            return "Bad Header";
        case ERROR_WINHTTP_INVALID_URL:
            return "Bad Url";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "Unsupported Scheme";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return "Tls Failed";
        default:
            return "Network Error";
    }
}

// The address a Location value leads to from `base` (some WinHTTPs report it as sent).
// Enough of reference resolution for redirects: absolute, scheme-relative, absolute-path
// and relative-path references; the fragment is dropped.
std::string resolve_location(const std::string& base, std::string location) {
    location = location.substr(0, location.find('#'));
    std::size_t scheme_end = base.find("://");
    if (scheme_end == std::string::npos) return location;
    std::size_t colon = location.find(':');
    if (colon != std::string::npos && location.find_first_of("/?") > colon) return location;
    if (location.starts_with("//")) return base.substr(0, scheme_end + 1) + location;
    std::size_t path_start = base.find('/', scheme_end + 3);
    std::string authority = base.substr(0, path_start);
    if (location.starts_with("/")) return authority + location;
    std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
    path = path.substr(0, path.find_first_of("?#"));
    if (location.starts_with("?")) return authority + path + location;
    return authority + path.substr(0, path.rfind('/') + 1) + location;
}

// The handles of one request and what its status callback learns. Shared with the worker
// thread, which may still be inside a WinHTTP call after the caller has given up.
struct Connection {
    UniqueInternet session;
    UniqueInternet connect;
    std::mutex request_mutex;
    HINTERNET request = nullptr;  // closed early to abort a blocking call
    ExtraAuthorities extra;
    std::atomic<int> redirects{0};
    std::string current_url;  // the address now requested; the status callback updates it
    std::atomic<bool> certificate_refused{false};
    std::vector<std::byte> buffer = std::vector<std::byte>(kTransferBufferSize);

    // Results of the last blocking call, read once the worker reports it done.
    bool ok = false;
    DWORD error = 0;
    DWORD bytes = 0;

    ~Connection() { close_request(); }

    void close_request() {
        std::lock_guard lock(request_mutex);
        if (request) ::WinHttpCloseHandle(std::exchange(request, nullptr));
    }

    void check_certificate(HINTERNET handle) {
        if (extra.empty()) return;  // WinHTTP's own verification stands
        PCCERT_CONTEXT certificate = nullptr;
        DWORD size = sizeof(certificate);
        if (!::WinHttpQueryOption(handle, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                                  &size)) {
            return;  // plain http after a redirect: nothing to check
        }
        if (!extra.trusts(certificate)) certificate_refused = true;
        ::CertFreeCertificateContext(certificate);
    }
};

void CALLBACK on_status(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                        DWORD) noexcept {
    auto* connection = reinterpret_cast<Connection*>(context);
    if (!connection) return;
    if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
        // The new address, terminated (its length is counted differently by different
        // WinHTTPs); the URL option doesn't follow redirects everywhere.
        if (information) {
            connection->current_url =
                resolve_location(connection->current_url,
                                 platform::to_utf8(static_cast<const wchar_t*>(information)));
        }
        ++connection->redirects;
    } else if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST) {
        connection->check_certificate(handle);
    }
}

// One thread that makes the blocking WinHTTP calls, so the caller can watch the cancel flag
// and the overall deadline meanwhile. A call given up on is left to finish on its own.
class BlockingCaller {
  public:
    BlockingCaller() : shared_(std::make_shared<Shared>()) {
        std::thread([shared = shared_] { loop(*shared); }).detach();
    }
    ~BlockingCaller() {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
        shared_->wake.notify_all();
    }
    BlockingCaller(const BlockingCaller&) = delete;
    BlockingCaller& operator=(const BlockingCaller&) = delete;

    enum class Outcome { kDone, kGivenUp };
    // Runs `call` on the worker. Every poll interval `give_up` is asked whether to stop
    // waiting; the caller then aborts the call itself (by closing its handle).
    Outcome run(std::function<void()> call, const std::function<bool()>& give_up) {
        std::unique_lock lock(shared_->mutex);
        shared_->call = std::move(call);
        shared_->done = false;
        shared_->wake.notify_all();
        while (!shared_->wake.wait_for(lock, kCancelPollInterval, [&] { return shared_->done; })) {
            if (give_up()) return Outcome::kGivenUp;
        }
        return Outcome::kDone;
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> call;
        bool done = true;
        bool quit = false;
    };

    static void loop(Shared& shared) {
        std::unique_lock lock(shared.mutex);
        while (true) {
            shared.wake.wait(lock, [&] { return shared.quit || shared.call; });
            if (!shared.call) return;
            auto call = std::move(shared.call);
            shared.call = nullptr;
            lock.unlock();
            call();
            lock.lock();
            shared.done = true;
            shared.wake.notify_all();
        }
    }

    std::shared_ptr<Shared> shared_;
};

bool set_dword_option(HINTERNET handle, DWORD option, DWORD value) {
    return ::WinHttpSetOption(handle, option, &value, sizeof(value));
}

std::optional<std::wstring> query_header(HINTERNET request, DWORD level, const wchar_t* name) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, level, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                          WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, level, name, value.data(), &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trimmed(std::string text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

}  // namespace

struct HttpsDownload::Transfer {
    std::string url;
    Clock::time_point deadline;
    std::shared_ptr<Connection> connection = std::make_shared<Connection>();
    BlockingCaller caller;
    long status = 0;
    std::string final_url;
    bool decodes_gzip = true;                // WinHTTP decodes gzip itself
    std::unique_ptr<GzipInflater> inflater;  // else we do, for a gzip response

    bool past_deadline() const { return Clock::now() >= deadline; }

    // Runs one blocking call; on cancel or at the deadline the request is closed, which
    // makes WinHTTP end the call, and the caller stops waiting for it at once.
    enum class Wait { kDone, kCancelled, kTimedOut };
    Wait call(std::function<void(Connection&)> body, const std::atomic<bool>& cancel) {
        std::shared_ptr<Connection> shared = connection;
        bool timed_out = false;
        auto outcome = caller.run([shared, body = std::move(body)] { body(*shared); },
                                  [&] {
                                      timed_out = past_deadline();
                                      return timed_out || cancel.load();
                                  });
        if (outcome == BlockingCaller::Outcome::kDone) return Wait::kDone;
        connection->close_request();
        return timed_out ? Wait::kTimedOut : Wait::kCancelled;
    }

    std::string failure(const char* kind, const std::string& detail) const {
        return url + ": " + kind + ": " + detail;
    }
};

HttpsDownload::HttpsDownload(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpsDownload::HttpsDownload(HttpsDownload&&) noexcept = default;
HttpsDownload& HttpsDownload::operator=(HttpsDownload&&) noexcept = default;
HttpsDownload::~HttpsDownload() = default;

HttpsDownload::OpenResult HttpsDownload::open(const std::string& url,
                                              const HttpsRequestLimits& limits,
                                              const std::atomic<bool>& cancel) {
    auto t = std::make_unique<Transfer>();
    t->url = url;
    t->final_url = url;
    t->deadline = Clock::now() + limits.total_timeout;
    Connection& c = *t->connection;
    c.current_url = url;
    auto failed = [&](const char* kind, const std::string& detail) {
        return OpenResult{OpenResult::Kind::kFailed, std::nullopt, t->failure(kind, detail)};
    };

    std::wstring wide_url = platform::to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts)) {
        DWORD error = ::GetLastError();
        return failed(transport_kind(error), winhttp_message(error));
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return failed("Unsupported Scheme", "only http and https are fetched");
    }
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    // The system's proxy: automatic where the system has that mode (Windows 8.1 on),
    // else the configured default. No user-agent text of ours.
    c.session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!c.session) {
        c.session.reset(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!c.session) {
        DWORD error = ::GetLastError();
        return failed("Network Error", winhttp_message(error));
    }
    auto clamp = [](std::chrono::milliseconds ms) {
        return static_cast<int>(std::min<long long>(ms.count(), 0x7fffffff));
    };
    // The overall limit is ours (WinHTTP has none); its own send and receive limits only
    // back it up, a little later, so that ours is the one that ends a stalled transfer.
    const auto backup = limits.total_timeout + std::chrono::seconds(5);
    ::WinHttpSetTimeouts(c.session.get(), clamp(limits.connect_timeout),
                         clamp(limits.connect_timeout), clamp(backup), clamp(backup));
    c.connect.reset(::WinHttpConnect(c.session.get(), host.c_str(), parts.nPort, 0));
    HINTERNET request =
        c.connect
            ? ::WinHttpOpenRequest(c.connect.get(), L"GET", target.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
            : nullptr;
    if (!request) {
        DWORD error = ::GetLastError();
        return failed(transport_kind(error), winhttp_message(error));
    }
    c.request = request;
    // Redirects may go wherever an HTTP client goes, https to http included; the digest
    // decides what gets started.
    set_dword_option(request, WINHTTP_OPTION_REDIRECT_POLICY,
                     WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS);
    set_dword_option(request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, kMaxRedirects);
    // Asks for gzip and decodes it before the body reaches us. WinHTTPs without the option
    // (before Windows 8.1; Wine) get the same from us: the header, and decoding below.
    t->decodes_gzip =
        set_dword_option(request, WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_GZIP);
    if (!t->decodes_gzip) {
        ::WinHttpAddRequestHeaders(request, L"Accept-Encoding: gzip", static_cast<DWORD>(-1),
                                   WINHTTP_ADDREQ_FLAG_ADD);
    }
    if (!limits.extra_ca_file.empty()) {
        c.extra = ExtraAuthorities::load(limits.extra_ca_file);
        if (!c.extra.empty()) {
            // Only the unknown-authority check moves to us; names, dates and usage stay.
            set_dword_option(request, WINHTTP_OPTION_SECURITY_FLAGS,
                             SECURITY_FLAG_IGNORE_UNKNOWN_CA);
        }
    }
    ::WinHttpSetStatusCallback(
        request, on_status, WINHTTP_CALLBACK_FLAG_REDIRECT | WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);

    auto context = reinterpret_cast<DWORD_PTR>(&c);
    auto wait = t->call(
        [request, context](Connection& conn) {
            conn.ok = ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                           WINHTTP_NO_REQUEST_DATA, 0, 0, context) &&
                      ::WinHttpReceiveResponse(request, nullptr);
            conn.error = conn.ok ? 0 : ::GetLastError();
        },
        cancel);
    if (wait == Transfer::Wait::kCancelled) {
        return {OpenResult::Kind::kCancelled, std::nullopt, {}};
    }
    if (wait == Transfer::Wait::kTimedOut) {
        return failed("Timed Out", "no response within the time limit");
    }
    if (c.certificate_refused) {
        return failed("Tls Failed", "the server's certificate is not from a trusted authority");
    }
    if (!c.ok) {
        return failed(transport_kind(c.error), winhttp_message(c.error));
    }
    c.check_certificate(request);  // the final server, whatever the callback saw
    if (c.certificate_refused) {
        return failed("Tls Failed", "the server's certificate is not from a trusted authority");
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    t->status = static_cast<long>(status);
    // Read after the worker is done with the request, so the callback's writes are seen.
    if (c.redirects > 0) t->final_url = c.current_url;
    // Where WinHTTP stops following, the last redirect comes back as the final response.
    if (is_redirect_status(t->status) &&
        query_header(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX)) {
        return failed("Too Many Redirects",
                      "more than " + std::to_string(kMaxRedirects) + " redirects");
    }
    // WinHTTP frames the body by content-length itself; a value that isn't a plain number
    // can't be trusted to do that, so it is a broken header rather than a length to ignore.
    if (auto length =
            query_header(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX)) {
        std::string value = trimmed(platform::to_utf8(*length));
        bool plain_number = !value.empty() &&
                            value.find_first_not_of("+0123456789") == std::string::npos &&
                            value.find('+', 1) == std::string::npos;
        if (!plain_number) {
            return failed("Bad Header", "invalid content-length '" + value + "'");
        }
    }
    if (!t->decodes_gzip) {
        auto encoding =
            query_header(request, WINHTTP_QUERY_CONTENT_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX);
        if (encoding && _wcsicmp(encoding->c_str(), L"gzip") == 0) {
            t->inflater = std::make_unique<GzipInflater>();
        }
    }
    HttpsDownload download(std::move(t));
    return {OpenResult::Kind::kOpened, std::move(download), {}};
}

long HttpsDownload::status() const { return transfer_->status; }

std::string HttpsDownload::final_url() const { return transfer_->final_url; }

bool HttpsDownload::redirected() const { return transfer_->connection->redirects > 0; }

std::optional<std::string> HttpsDownload::header(const char* name) const {
    Connection& c = *transfer_->connection;
    std::lock_guard lock(c.request_mutex);
    if (!c.request) return std::nullopt;
    std::wstring wide_name = platform::to_utf16(name);
    auto value = query_header(c.request, WINHTTP_QUERY_CUSTOM, wide_name.c_str());
    if (!value) return std::nullopt;
    return platform::to_utf8(*value);
}

std::optional<std::uint64_t> HttpsDownload::framed_length() const {
    auto value = header("content-length");
    if (!value) return std::nullopt;
    return parse_content_length(trimmed(*value));
}

HttpsDownload::BodyResult HttpsDownload::stream_body(const ChunkHandler& handler,
                                                     const std::atomic<bool>& cancel) {
    Transfer& t = *transfer_;
    HINTERNET request = t.connection->request;
    // A body WinHTTP decodes has no size we can check; any other must fill its announced
    // length (counted before our own decoding).
    const bool decoded_unseen = header("content-encoding") && !t.inflater;
    const std::uint64_t framed = decoded_unseen ? 0 : framed_length().value_or(0);  // 0: none
    std::uint64_t received = 0;
    while (true) {
        // Waits for some data, then takes what is there: a slow server's first bytes are
        // handed over as they come, not once a whole buffer is full.
        auto wait = t.call(
            [request](Connection& conn) {
                DWORD available = 0;
                conn.ok = ::WinHttpQueryDataAvailable(request, &available);
                conn.bytes = 0;
                if (conn.ok && available > 0) {
                    DWORD want = std::min<DWORD>(available, kTransferBufferSize);
                    conn.ok = ::WinHttpReadData(request, conn.buffer.data(), want, &conn.bytes);
                }
                conn.error = conn.ok ? 0 : ::GetLastError();
            },
            cancel);
        if (wait == Transfer::Wait::kCancelled) return {BodyEnd::kCancelled, {}};
        if (wait == Transfer::Wait::kTimedOut)
            return {BodyEnd::kFailed, "timed out reading response"};
        Connection& c = *t.connection;
        if (!c.ok) {
            if (c.error == ERROR_WINHTTP_TIMEOUT || c.error == WSAETIMEDOUT)
                return {BodyEnd::kFailed, "timed out reading response"};
            return {BodyEnd::kFailed, winhttp_message(c.error)};
        }
        if (c.bytes == 0) {
            if (received < framed) {
                return {BodyEnd::kFailed, "transfer closed with " +
                                              std::to_string(framed - received) +
                                              " bytes remaining to read"};
            }
            if (t.inflater && !t.inflater->finished()) {
                return {BodyEnd::kFailed, t.inflater->error()};
            }
            return {BodyEnd::kComplete, {}};
        }
        received += c.bytes;
        std::span<const std::byte> piece(c.buffer.data(), c.bytes);
        if (!t.inflater) {
            if (handler(piece) == ChunkAction::kStop) return {BodyEnd::kStoppedByHandler, {}};
            continue;
        }
        auto fed = t.inflater->feed(piece, [&](std::span<const std::byte> decoded) {
            return handler(decoded) == ChunkAction::kContinue;
        });
        if (fed == GzipInflater::Fed::kStopped) return {BodyEnd::kStoppedByHandler, {}};
        if (fed == GzipInflater::Fed::kCorrupt) return {BodyEnd::kFailed, t.inflater->error()};
    }
}

}  // namespace quarnel::update
