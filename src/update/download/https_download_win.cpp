// The HTTPS download on WinHTTP, in asynchronous mode: each hop of redirects is a request of
// its own, so that every Location is resolved and checked by us (redirect.hpp) before it is
// followed; a proxy's 407 is answered once with the user's default credentials.
#include <windows.h>
//
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/url/url.hpp"
#include "platform/utf16_win.hpp"
#include "update/download/content_length.hpp"
#include "update/download/download_errors.hpp"
#include "update/download/extra_ca_win.hpp"
#include "update/download/gzip_inflater.hpp"
#include "update/download/https_download.hpp"
#include "update/download/redirect.hpp"
#include "update/download/winhttp_errors_win.hpp"
#include "update/download/winhttp_request_win.hpp"

namespace quarnel::update {

namespace {

using Clock = WinHttpRequest::Clock;
using End = WinHttpRequest::End;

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

long query_status(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof(status);
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    return static_cast<long>(status);
}

// The system's proxy settings unless one is named: automatic where the system has that mode
// (Windows 8.1 on), else the configured default.
UniqueInternet open_session(const std::wstring& user_agent, const std::wstring& proxy) {
    const wchar_t* agent = user_agent.empty() ? nullptr : user_agent.c_str();
    UniqueInternet session;
    if (!proxy.empty()) {
        session.reset(::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    } else {
        session.reset(::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                    WINHTTP_FLAG_ASYNC));
    }
    if (!session && proxy.empty()) {
        session.reset(::WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    }
    if (!session) return session;
    // TLS 1.2 at least; systems that don't know 1.3 get 1.2 alone.
    if (!set_dword_option(
            session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS,
            WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3)) {
        set_dword_option(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS,
                         WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2);
    }
    return session;
}

// The strongest scheme the proxy offers, answered with the signed-in user's credentials.
bool answer_proxy_challenge(HINTERNET request) {
    DWORD supported = 0, first = 0, target = 0;
    if (!::WinHttpQueryAuthSchemes(request, &supported, &first, &target) ||
        target != WINHTTP_AUTH_TARGET_PROXY) {
        return false;
    }
    DWORD scheme = 0;
    for (DWORD preferred : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM,
                            WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
        if (supported & preferred) {
            scheme = preferred;
            break;
        }
    }
    // Default credentials go out automatically only at this level, and only on a 407: a 401
    // from a server is never answered.
    set_dword_option(request, WINHTTP_OPTION_AUTOLOGON_POLICY,
                     WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW);
    return scheme != 0 && ::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme,
                                                  nullptr, nullptr, nullptr);
}

}  // namespace

struct HttpsDownload::Transfer {
    std::string url;
    std::string current_url;
    int redirects = 0;
    Clock::time_point deadline;
    HttpsRequestLimits limits;
    ExtraAuthorities extra;
    UniqueInternet session;
    UniqueInternet connect;
    std::unique_ptr<WinHttpRequest> request;
    long status = 0;
    std::unique_ptr<GzipInflater> inflater;  // a gzip body WinHTTP doesn't decode itself

    std::string failure(std::string_view kind, std::string_view detail) const {
        return errors::transport(url, kind, detail);
    }
    std::string failure(DWORD error) const {
        return failure(winhttp_failure_kind(error), winhttp_message(error));
    }

    // Whether the server of the request just sent chains to a trusted authority; WinHTTP's own
    // check stands unless extra authorities relaxed it.
    bool certificate_trusted() const {
        if (extra.empty()) return true;
        PCCERT_CONTEXT certificate = nullptr;
        DWORD size = sizeof(certificate);
        if (!::WinHttpQueryOption(request->handle(), WINHTTP_OPTION_SERVER_CERT_CONTEXT,
                                  &certificate, &size)) {
            return false;
        }
        bool trusted = extra.trusts(certificate);
        ::CertFreeCertificateContext(certificate);
        return trusted;
    }

    // Opens a request for current_url; "" or the failure.
    std::string start_request() {
        auto parsed = url::parse(current_url);
        if (!parsed || parsed->scheme != "https" || !parsed->host) {
            return failure(errors::kUnsupportedScheme, "only https is fetched");
        }
        std::wstring host = platform::to_utf16(*parsed->host);
        if (host.size() > 2 && host.front() == L'[') host = host.substr(1, host.size() - 2);
        std::wstring target =
            platform::to_utf16(parsed->pathname() + (parsed->query ? "?" + *parsed->query : ""));
        request.reset();
        connect.reset(::WinHttpConnect(session.get(), host.c_str(),
                                       parsed->port_or_default().value_or(443), 0));
        if (connect) request = WinHttpRequest::open(connect.get(), target.c_str(), true);
        if (!request) return failure(::GetLastError());
        HINTERNET handle = request->handle();
        set_dword_option(handle, WINHTTP_OPTION_REDIRECT_POLICY,
                         WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
        // WinHTTPs without this option (before Windows 8.1; Wine) get the header from us, and
        // the body is decoded below.
        if (!set_dword_option(handle, WINHTTP_OPTION_DECOMPRESSION,
                              WINHTTP_DECOMPRESSION_FLAG_GZIP)) {
            ::WinHttpAddRequestHeaders(handle, L"Accept-Encoding: gzip", static_cast<DWORD>(-1),
                                       WINHTTP_ADDREQ_FLAG_ADD);
            inflater = std::make_unique<GzipInflater>();
        } else {
            inflater.reset();
        }
        if (!extra.empty()) {
            // Only the unknown-authority check moves to us; names, dates and usage stay.
            set_dword_option(handle, WINHTTP_OPTION_SECURITY_FLAGS,
                             SECURITY_FLAG_IGNORE_UNKNOWN_CA);
        }
        return {};
    }

    // Sends the current request and waits for its head, answering one proxy challenge.
    OpenResult exchange(const std::atomic<bool>& cancel) {
        bool challenge_answered = false;
        while (true) {
            auto sent = request->send(cancel, deadline);
            if (sent.ok) {
                if (!certificate_trusted()) {
                    return failed(failure(errors::kTlsFailed, errors::untrusted_certificate()));
                }
                sent = request->receive(cancel, deadline);
            }
            if (sent.end == End::kCancelled) return {OpenResult::Kind::kCancelled, {}, {}};
            if (sent.end == End::kTimedOut) {
                return failed(failure(errors::kTimedOut, errors::no_response_in_time()));
            }
            if (!sent.ok) return failed(failure(sent.error));
            status = query_status(request->handle());
            if (status != 407 || challenge_answered) return {OpenResult::Kind::kOpened, {}, {}};
            if (!answer_proxy_challenge(request->handle())) {
                return {OpenResult::Kind::kOpened, {}, {}};  // the 407 is the answer
            }
            challenge_answered = true;
        }
    }

    static OpenResult failed(std::string message) {
        return {OpenResult::Kind::kFailed, std::nullopt, std::move(message)};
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
    t->current_url = url;
    t->limits = limits;
    t->deadline = Clock::now() + limits.total_timeout;
    if (!limits.extra_ca_file.empty()) t->extra = ExtraAuthorities::load(limits.extra_ca_file);

    t->session =
        open_session(platform::to_utf16(limits.user_agent), platform::to_utf16(limits.proxy));
    if (!t->session) return Transfer::failed(t->failure(::GetLastError()));
    auto clamp = [](std::chrono::milliseconds ms) {
        return static_cast<int>(std::min<long long>(ms.count(), 0x7fffffff));
    };
    // The overall limit is ours (WinHTTP has none); its own send and receive limits only
    // back it up, a little later, so that ours is the one that ends a stalled transfer.
    const auto backup = limits.total_timeout + std::chrono::seconds(5);
    ::WinHttpSetTimeouts(t->session.get(), clamp(limits.connect_timeout),
                         clamp(limits.connect_timeout), clamp(backup), clamp(backup));

    while (true) {
        if (auto refused = t->start_request(); !refused.empty()) return Transfer::failed(refused);
        auto exchanged = t->exchange(cancel);
        if (exchanged.kind != OpenResult::Kind::kOpened) return exchanged;
        if (!is_redirect_status(t->status)) break;
        auto location = query_header(t->request->handle(), WINHTTP_QUERY_LOCATION,
                                     WINHTTP_HEADER_NAME_BY_INDEX);
        if (!location) break;  // a redirect status with nowhere to go is the answer
        if (t->redirects == kMaxRedirects) {
            return Transfer::failed(
                t->failure(errors::kTooManyRedirects, errors::too_many_redirects(kMaxRedirects)));
        }
        auto target = redirect_target(t->current_url, platform::to_utf8(*location));
        if (!target)
            return Transfer::failed(t->failure(target.error().kind, target.error().detail));
        t->current_url = std::move(*target);
        ++t->redirects;
    }
    if (t->inflater) {
        auto encoding = query_header(t->request->handle(), WINHTTP_QUERY_CONTENT_ENCODING,
                                     WINHTTP_HEADER_NAME_BY_INDEX);
        if (!encoding || _wcsicmp(encoding->c_str(), L"gzip") != 0) t->inflater.reset();
    }
    return {OpenResult::Kind::kOpened, HttpsDownload(std::move(t)), {}};
}

long HttpsDownload::status() const { return transfer_->status; }

std::string HttpsDownload::final_url() const { return transfer_->current_url; }

bool HttpsDownload::redirected() const { return transfer_->redirects > 0; }

std::optional<std::string> HttpsDownload::header(const char* name) const {
    if (!transfer_->request || !transfer_->request->handle()) return std::nullopt;
    std::wstring wide_name = platform::to_utf16(name);
    auto value =
        query_header(transfer_->request->handle(), WINHTTP_QUERY_CUSTOM, wide_name.c_str());
    if (!value) return std::nullopt;
    return platform::to_utf8(*value);
}

std::optional<std::uint64_t> HttpsDownload::framed_length() const {
    auto value = header("content-length");
    if (!value) return std::nullopt;
    return parse_content_length(trim_blanks(*value));
}

HttpsDownload::BodyResult HttpsDownload::stream_body(const ChunkHandler& handler,
                                                     const std::atomic<bool>& cancel) {
    Transfer& t = *transfer_;
    WinHttpRequest& request = *t.request;
    // A body WinHTTP decodes has no size we can check; any other must fill its announced
    // length (counted before our own decoding).
    const bool decoded_unseen = header("content-encoding") && !t.inflater;
    const std::uint64_t framed = decoded_unseen ? 0 : framed_length().value_or(0);  // 0: none
    std::uint64_t received = 0;
    auto ended = [](const WinHttpRequest::Result& result) -> std::optional<BodyResult> {
        if (result.end == End::kCancelled) return BodyResult{BodyEnd::kCancelled, {}};
        if (result.end == End::kTimedOut || (!result.ok && is_winhttp_timeout(result.error))) {
            return BodyResult{BodyEnd::kFailed, errors::timed_out_reading()};
        }
        if (!result.ok) return BodyResult{BodyEnd::kFailed, winhttp_message(result.error)};
        return std::nullopt;
    };
    while (true) {
        // Waits for some data, then takes what is there: a slow server's first bytes are
        // handed over as they come, not once a whole buffer is full.
        auto available = request.query_available(cancel, t.deadline);
        if (auto end = ended(available)) return *end;
        if (available.bytes == 0) {
            if (received < framed) {
                return {BodyEnd::kFailed, errors::transfer_closed(framed - received)};
            }
            if (t.inflater && !t.inflater->finished()) {
                return {BodyEnd::kFailed, t.inflater->error()};
            }
            return {BodyEnd::kComplete, {}};
        }
        auto read = request.read(available.bytes, cancel, t.deadline);
        if (auto end = ended(read)) return *end;
        if (read.bytes == 0) continue;
        received += read.bytes;
        std::span<const std::byte> piece = request.buffer().first(read.bytes);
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
