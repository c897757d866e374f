#include "loopback_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quarnel::test {

namespace {

int listen_on_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel for a free port; bound_port then reads back which one it chose.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    return fd;
}

std::uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

struct LoopbackHttpsServer::Impl {
    Handler handler;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls{nullptr, &SSL_CTX_free};
    int listen_fd = -1;
    std::uint16_t port = 0;
    std::thread acceptor;

    std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    // Sockets accepted and not yet closed by serve, kept so the destructor can shut them down.
    std::set<int> open_fds;
    std::vector<std::thread> connections;

    struct Writer : ResponseWriter {
        Impl& server;
        SSL* ssl;
        Writer(Impl& s, SSL* c) : server(s), ssl(c) {}
        bool write(std::string_view bytes) override {
            // An empty view returns true without calling SSL_write, which must not be given zero
            // bytes.
            while (!bytes.empty()) {
                int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
                if (n <= 0) {
                    return false;
                }
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        bool pause(std::chrono::milliseconds duration) override {
            std::unique_lock lock(server.mutex);
            // wait_for returns the predicate's value, so a full wait gives true and a stop gives
            // false. If stopping is already set, it returns at once.
            return !server.stopped_cv.wait_for(lock, duration, [&] { return server.stopping; });
        }
    };

    void serve(int fd) {
        // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it and
        // serve does.
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls.get()), &SSL_free);
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) == 1) {
            std::string head;
            char buffer[4096];
            // The whole head is searched after each read because the blank line can be split
            // between two reads.
            while (head.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl.get(), buffer, sizeof(buffer));
                if (n <= 0) {
                    break;
                }
                head.append(buffer, static_cast<std::size_t>(n));
            }
            if (head.find("\r\n\r\n") != std::string::npos) {
                HttpRequest request;
                // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6
                // characters from 4, "/a?x=1".
                auto first_space = head.find(' ');
                auto second_space = head.find(' ', first_space + 1);
                request.method = head.substr(0, first_space);
                request.target = head.substr(first_space + 1, second_space - first_space - 1);
                request.head = head;
                Writer writer(*this, ssl.get());
                handler(request, writer);
                // Sends close_notify, by which a client can tell the end of a body without a
                // length from a cut connection.
                SSL_shutdown(ssl.get());
            }
        }
        ERR_clear_error();
        {
            // The descriptor leaves the set before it is closed, or the destructor could shut down
            // an unrelated socket that had been given the same number.
            std::lock_guard lock(mutex);
            open_fds.erase(fd);
        }
        ::close(fd);
    }

    void accept_loop() {
        while (true) {
            // The 50 ms limit lets the loop notice stopping when no client connects.
            pollfd waiting{listen_fd, POLLIN, 0};
            ::poll(&waiting, 1, 50);
            // Held from the check of stopping through the insert, so a socket is either in the set
            // when the destructor walks it or never accepted.
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            if ((waiting.revents & POLLIN) == 0) {
                continue;
            }
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            open_fds.insert(fd);
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }
};

LoopbackHttpsServer::LoopbackHttpsServer(const std::filesystem::path& tls_dir, Handler handler)
    : impl_(std::make_unique<Impl>()) {
    // A client that hangs up mid-body must not kill the test process.
    ::signal(SIGPIPE, SIG_IGN);
    impl_->handler = std::move(handler);
    impl_->tls.reset(SSL_CTX_new(TLS_server_method()));
    if (SSL_CTX_use_certificate_chain_file(impl_->tls.get(), (tls_dir / "server.pem").c_str()) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(impl_->tls.get(), (tls_dir / "server.key").c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("cannot load the test server certificate from " +
                                 tls_dir.string());
    }
    impl_->listen_fd = listen_on_loopback(0);
    impl_->port = bound_port(impl_->listen_fd);
    // Started last: the thread uses the handler, the TLS context and listen_fd without a lock.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        // Unblocks connection threads waiting in a read or write.
        for (int fd : impl_->open_fds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    impl_->stopped_cv.notify_all();
    impl_->acceptor.join();
    // With the accept thread gone the list no longer changes, so it is read without the mutex.
    // Holding it here would deadlock, since serve locks it before it ends.
    for (auto& connection : impl_->connections) {
        connection.join();
    }
    ::close(impl_->listen_fd);
}

std::uint16_t LoopbackHttpsServer::port() const { return impl_->port; }

std::string LoopbackHttpsServer::url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::uint16_t closed_loopback_port() {
    int fd = listen_on_loopback(0);
    std::uint16_t port = bound_port(fd);
    ::close(fd);
    return port;
}

}  // namespace quarnel::test
