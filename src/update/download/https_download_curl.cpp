/*
 * Drives one GET through a libcurl multi handle that holds a single easy handle, so that the
 * calling thread can stop between steps and look at the cancel flag. Opening runs the transfer
 * until the header callback has seen a head that is neither interim nor a redirect to follow; a
 * body piece that arrives by then is parked by pausing. Streaming attaches the caller's handler,
 * releases the parked piece and drives the same transfer to its end. The callbacks run on the
 * thread that calls into libcurl and leave their findings in the shared Transfer without a lock,
 * so one download must not be used from two threads at once. Opening must come before streaming.
 */
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "update/download/download_errors.hpp"
#include "update/download/https_download.hpp"
#include "update/download/redirect.hpp"

namespace quarnel::update {

namespace {

// How long one wait for socket activity may last before the cancel flag is looked at again.
constexpr std::chrono::milliseconds kCancelPollInterval{100};

// Global initialisation has to finish before any other libcurl use here; call_once also makes a
// second thread that opens its first download at the same moment wait for it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Returns the certificates in file order, each owned by its X509Ptr. A file that can't be opened
// gives an empty vector, just like one without certificates, and the download then relies on the
// system store alone.
std::vector<X509Ptr> read_pem_certificates(const std::string& file) {
    std::vector<X509Ptr> certs;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(file.c_str(), "r"), &BIO_free);
    if (!bio) {
        return certs;
    }
    // Each call continues where the last one stopped in the BIO and returns a new object that we
    // must free. Null ends the loop, at the end of the file or at a block that can't be read;
    // certificates read before that are kept.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certs.emplace_back(cert);
    }
    ERR_clear_error();  // the read that ends the loop leaves "no start line" queued
    return certs;
}

// Adds the extra certificates to the store curl has already filled from the system, so both
// are trusted (CURLOPT_CAINFO would replace the system store instead).
CURLcode add_extra_certificates(CURL*, void* ssl_ctx, void* user) {
    // This points at the Transfer's extra_certs, which must therefore stay alive and unmoved while
    // connections can still be set up.
    auto* certs = static_cast<std::vector<X509Ptr>*>(user);
    // The store is borrowed from the SSL_CTX and must not be freed here. Adding a certificate
    // makes the store take its own reference, so the X509Ptr in the vector keeps and later
    // releases ours.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    for (const auto& cert : *certs) {
        X509_STORE_add_cert(store, cert.get());
    }
    ERR_clear_error();  // a certificate already in the store is reported as an error; harmless
    return CURLE_OK;
}

// Sorts libcurl's codes into the failure kinds shared by both backends. For example, an unparsable
// reply before any status line becomes kBadStatus, while one after a status line becomes
// kBadHeader. Codes not listed fall back to kNetworkError.
std::string_view transport_kind(CURLcode code, bool status_line_seen) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return errors::kDnsFailed;
        case CURLE_COULDNT_CONNECT:
            return errors::kConnectionFailed;
        case CURLE_TOO_MANY_REDIRECTS:
            return errors::kTooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
            // libcurl uses one code for both; what it could already parse tells them apart.
            return status_line_seen ? errors::kBadHeader : errors::kBadStatus;
        case CURLE_OPERATION_TIMEDOUT:
            return errors::kTimedOut;
        case CURLE_URL_MALFORMAT:
            return errors::kBadUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return errors::kUnsupportedScheme;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT:
            return errors::kTlsFailed;
        default:
            return errors::kNetworkError;
    }
}

}  // namespace

// libcurl holds raw pointers to this object and to its error_buffer and extra_certs, so it is not
// copyable and lives on the heap: moving an HttpsDownload moves the unique_ptr and leaves these
// addresses unchanged. The multi handle is declared before the easy one so that it is destroyed
// after it.
struct HttpsDownload::Transfer {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::string url;
    std::vector<X509Ptr> extra_certs;
    char error_buffer[CURL_ERROR_SIZE] = {};

    // Set by the header callback.
    long head_status = 0;
    // Location of the head being read, cleared at each status line.
    std::string head_location;
    bool status_line_seen = false;
    bool final_head_seen = false;
    // A redirect we would not follow; the transfer is ended at its head.
    std::optional<RefusedRedirect> refused_redirect;

    // Body delivery: before a handler is attached, the first piece is parked inside libcurl
    // by pausing, and handed over again when streaming starts.
    const ChunkHandler* handler = nullptr;
    bool paused = false;
    bool stopped_by_handler = false;

    // Once set, it stays set: a transfer that already ended during open makes the next drive
    // return at once with the stored result.
    bool done = false;
    CURLcode result = CURLE_OK;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // libcurl wants the easy handle detached before either handle is cleaned up, and this body
    // runs before the members are destroyed. That is also how a cancelled or half-read transfer is
    // abandoned.
    ~Transfer() {
        if (multi && easy) {
            curl_multi_remove_handle(multi.get(), easy.get());
        }
    }

    // libcurl fills the buffer when it has something more specific to say than the code; otherwise
    // the general text for the code is used.
    std::string detail(CURLcode code) const {
        return error_buffer[0] != '\0' ? std::string(error_buffer)
                                       : std::string(curl_easy_strerror(code));
    }

    // Receives one header line per call, including the status line and the blank line that closes
    // a head; the data is not null-terminated. In "HTTP/1.1 302 Found" the first space is at index
    // 8, so the three characters from index 9 give 302.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self->status_line_seen = true;
            // Without this, a Location from an earlier hop would make a later 3xx head that has
            // none look like a redirect to follow.
            self->head_location.clear();
            auto space = line.find(' ');
            self->head_status =
                space == std::string_view::npos
                    ? 0
                    : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        } else if (line.size() > 9 && (line[0] == 'L' || line[0] == 'l') &&
                   curl_strnequal(line.data(), "location:", 9)) {
            // "location:" is 9 characters long, and the size check above keeps the comparison
            // inside the line. The line ending goes first because trim removes just spaces and
            // tabs: " /a \r\n" becomes " /a " and then "/a".
            std::string_view value = line.substr(9);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
                value.remove_suffix(1);
            }
            self->head_location = std::string(trim(value));
        } else if (line == "\r\n" || line == "\n") {
            // An interim 1xx head, or a redirect libcurl is about to follow, is not final.
            bool interim = self->head_status >= 100 && self->head_status < 200;
            // A 3xx without a Location leads nowhere and counts as the answer, as does a 304. With
            // 5 redirects allowed, a sixth still counts as followed here, so open keeps driving
            // until libcurl reports CURLE_TOO_MANY_REDIRECTS.
            bool followed = self->head_status >= 300 && self->head_status < 400 &&
                            self->head_status != 304 && !self->head_location.empty();
            if (followed && !self->redirect_allowed()) {
                return 0;  // not the full length: libcurl ends the transfer here
            }
            if (!interim && !followed) {
                self->final_head_seen = true;
            }
        }
        return size * count;
    }

    // Checks the redirect libcurl is about to follow the way the WinHTTP client does.
    bool redirect_allowed() {
        // At this point the effective URL is still that of the hop that sent the redirect, which
        // is the base a relative Location needs. The string belongs to the easy handle.
        char* current = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &current);
        auto target = redirect_target(current ? current : url, head_location);
        if (target) return true;
        refused_redirect = std::move(target.error());
        return false;
    }

    static std::string_view trim(std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    }

    // Returning PAUSE leaves the piece unconsumed, and libcurl delivers it again after the
    // transfer is resumed. This matters because head and first body bytes can arrive within one
    // curl_multi_perform, before open has had a chance to return.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::size_t length = size * count;
        if (self->handler == nullptr) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        auto bytes = std::as_bytes(std::span(data, length));
        // The receive buffer bounds the pieces; split anyway should libcurl ever hand over more.
        while (!bytes.empty()) {
            // A delivery of 100,000 bytes would reach the handler as 65,536 and then 34,464.
            auto piece = bytes.first(std::min(bytes.size(), kTransferBufferSize));
            if ((*self->handler)(piece) == ChunkAction::kStop) {
                // libcurl reports the short return as a write error; this flag is how stream_body
                // recognises it as the handler's wish.
                self->stopped_by_handler = true;
                return 0;  // not the full length: libcurl ends the transfer
            }
            bytes = bytes.subspan(piece.size());
        }
        // An empty delivery skips the loop and returns 0, which here equals the full length and so
        // is no abort.
        return length;
    }

    // Runs libcurl until `enough()` holds, the transfer ends, or the flag is seen raised.
    // Returns false when it stopped on the flag.
    template <class Enough>
    bool drive(const std::atomic<bool>& cancel, Enough enough) {
        // Finished work is checked before the cancel flag, so a transfer that ends in the same
        // round in which the flag is raised still reports its real outcome.
        while (true) {
            int running = 0;
            curl_multi_perform(multi.get(), &running);
            int queued = 0;
            // The result is copied out at once because libcurl owns the message and may reuse it.
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (done || enough()) {
                return true;
            }
            if (cancel.load()) {
                return false;
            }
            // Socket activity ends the wait early. curl_multi_poll also sleeps when there is no
            // socket to watch yet, so the loop doesn't spin.
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kCancelPollInterval.count()),
                            nullptr);
        }
    }
};

// The constructor, moves and destructor are defined here because the unique_ptr needs the complete
// Transfer to delete it. A moved-from download holds null and may just be destroyed or assigned
// to.
HttpsDownload::HttpsDownload(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpsDownload::HttpsDownload(HttpsDownload&&) noexcept = default;
HttpsDownload& HttpsDownload::operator=(HttpsDownload&&) noexcept = default;
HttpsDownload::~HttpsDownload() = default;

// Configures the handles, then drives until a final head, a failure or cancellation. An HTTP error
// status such as 404 is still kOpened; judging it is up to the caller. On the other outcomes the
// Transfer is destroyed on return, which drops the connection attempt.
HttpsDownload::OpenResult HttpsDownload::open(const std::string& url,
                                              const HttpsRequestLimits& limits,
                                              const std::atomic<bool>& cancel) {
    init_curl_once();
    auto t = std::make_unique<Transfer>();
    t->url = url;
    t->multi.reset(curl_multi_init());
    t->easy.reset(curl_easy_init());
    if (!t->multi || !t->easy) {
        return {OpenResult::Kind::kFailed, std::nullopt,
                errors::transport(url, errors::kNetworkError, "out of memory")};
    }
    CURL* easy = t->easy.get();
    // libcurl copies string options such as this one, the proxy and the user agent, so the
    // caller's strings need not outlive open. The error buffer and the callback data below are
    // kept as plain pointers instead.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect that leaves https is refused at its head (redirect_allowed) with our own text;
    // libcurl's own refusal stays behind it.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!limits.proxy.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, limits.proxy.c_str());
    }
    if (!limits.user_agent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, limits.user_agent.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    // libcurl both asks for gzip and undoes it, so the handler gets decoded bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    // This limit covers redirects and body too, and it keeps running while the caller inspects the
    // head between open and stream_body. libcurl takes 0 as no limit.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connect_timeout.count()));
    // The first option checks the certificate chain, the second that the certificate names the
    // host; neither replaces the other.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Signals are process-wide; a worker thread must not install handlers behind the shell.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kTransferBufferSize));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    if (!limits.extra_ca_file.empty()) {
        // Read before the transfer starts, because libcurl calls the function below while setting
        // up a TLS connection.
        t->extra_certs = read_pem_certificates(limits.extra_ca_file);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &add_extra_certificates);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t->extra_certs);
    }
    // No network work happens until drive first calls curl_multi_perform, so all options must be
    // set by this line.
    curl_multi_add_handle(t->multi.get(), easy);

    Transfer& transfer = *t;
    if (!transfer.drive(cancel, [&] { return transfer.final_head_seen; })) {
        return {OpenResult::Kind::kCancelled, std::nullopt, {}};
    }
    // Tested before the general result, which would show just the write error caused by
    // on_header's short return and lose the reason for the refusal.
    if (transfer.refused_redirect) {
        return {OpenResult::Kind::kFailed, std::nullopt,
                errors::transport(url, transfer.refused_redirect->kind,
                                  transfer.refused_redirect->detail)};
    }
    // A failure after the final head is not reported here: the download opens, and stream_body
    // finds the stored result and reports it.
    if (transfer.done && transfer.result != CURLE_OK && !transfer.final_head_seen) {
        return {OpenResult::Kind::kFailed, std::nullopt,
                errors::transport(url, transport_kind(transfer.result, transfer.status_line_seen),
                                  transfer.detail(transfer.result))};
    }
    return {OpenResult::Kind::kOpened, HttpsDownload(std::move(t)), {}};
}

long HttpsDownload::status() const {
    long code = 0;
    curl_easy_getinfo(transfer_->easy.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// The string belongs to the easy handle, so a copy is returned.
std::string HttpsDownload::final_url() const {
    char* url = nullptr;
    curl_easy_getinfo(transfer_->easy.get(), CURLINFO_EFFECTIVE_URL, &url);
    return url != nullptr ? std::string(url) : transfer_->url;
}

bool HttpsDownload::redirected() const {
    long count = 0;
    curl_easy_getinfo(transfer_->easy.get(), CURLINFO_REDIRECT_COUNT, &count);
    return count > 0;
}

// Index 0 picks the first header of that name if it is repeated. The value is copied because
// libcurl's storage for it may be overwritten by a later call.
std::optional<std::string> HttpsDownload::header(const char* name) const {
    curl_header* found = nullptr;
    // Request -1 is the last one, so only the final response's headers count.
    if (curl_easy_header(transfer_->easy.get(), name, 0, CURLH_HEADER, -1, &found) != CURLHE_OK) {
        return std::nullopt;
    }
    return std::string(found->value);
}

// libcurl gives -1 when the length is unknown, which becomes nullopt; an announced 0 stays 0. For
// a gzip body this counts the encoded bytes, so it can differ from the total the handler receives.
std::optional<std::uint64_t> HttpsDownload::framed_length() const {
    curl_off_t length = -1;
    curl_easy_getinfo(transfer_->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

HttpsDownload::BodyResult HttpsDownload::stream_body(const ChunkHandler& handler,
                                                     const std::atomic<bool>& cancel) {
    Transfer& t = *transfer_;
    // Must be set before the transfer is resumed: curl_easy_pause may call on_body right away,
    // which would park the piece again if it found no handler.
    t.handler = &handler;
    if (t.paused) {
        t.paused = false;
        // Hands the parked piece to the handler before returning.
        curl_easy_pause(t.easy.get(), CURLPAUSE_CONT);
    }
    // The handler may already have stopped on the parked piece; the transfer is then not driven
    // any further.
    bool not_cancelled =
        t.stopped_by_handler || t.drive(cancel, [&] { return t.stopped_by_handler; });
    // The handler belongs to the caller and may be gone after this call, so no pointer to it is
    // kept.
    t.handler = nullptr;
    // The order of these checks matters. A stop by the handler also leaves a write error in
    // result, and a cancelled transfer still has the initial CURLE_OK there, which would pass for
    // a complete body if it were tested first.
    if (t.stopped_by_handler) {
        return {BodyEnd::kStoppedByHandler, {}};
    }
    if (!not_cancelled) {
        return {BodyEnd::kCancelled, {}};
    }
    if (t.result == CURLE_OK) {
        return {BodyEnd::kComplete, {}};
    }
    if (t.result == CURLE_OPERATION_TIMEDOUT) {
        return {BodyEnd::kFailed, errors::timed_out_reading()};
    }
    // A connection closed before the announced length arrives ends up here, since libcurl reports
    // it as an error and not as CURLE_OK.
    return {BodyEnd::kFailed, t.detail(t.result)};
}

}  // namespace quarnel::update
