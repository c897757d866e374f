#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for download tests and benchmarks. Each handler
// writes the raw response itself, so headers (or their absence) and pacing are exact.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quarnel::test {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string head;  // request line and headers as received
};

class ResponseWriter {
  public:
    virtual ~ResponseWriter() = default;
    // False once the peer has gone or the server is stopping.
    virtual bool write(std::string_view bytes) = 0;
    // Waits for `duration`, or less when the server stops; false if it stopped.
    virtual bool pause(std::chrono::milliseconds duration) = 0;
};

using Handler = std::function<void(const HttpRequest&, ResponseWriter&)>;

class LoopbackHttpsServer {
  public:
    // `tls_dir` holds server.pem and server.key. Every response closes its connection.
    LoopbackHttpsServer(const std::filesystem::path& tls_dir, Handler handler);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    std::uint16_t port() const;
    // https://127.0.0.1:<port><path>
    std::string url(std::string_view path) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "HTTP/1.1 <status> <reason>\r\n" plus the given headers, "Connection: close" and the blank
// line. Add no content-length here unless the test wants one.
std::string http_head(int status,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> headers);

// A TCP port on 127.0.0.1 with nothing listening on it (bound, then released).
std::uint16_t closed_loopback_port();

}  // namespace quarnel::test
