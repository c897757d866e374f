/*
 * Carries newline-terminated text over a loopback TCP socket in both directions. Received bytes
 * gather in buffer_, from which whole lines are cut, first for read_line and later for the reader
 * thread. buffer_ has no lock, so read_line must not be called once start_reader has run; whatever
 * it left there the reader delivers first. Senders on several threads share send_mutex_, which
 * also guards the closing of the socket.
 */
#include "channel.hpp"

#include <ws2tcpip.h>

namespace quarnel::webview2_double {

std::unique_ptr<Channel> Channel::connect(unsigned short port) {
    // Winsock must already be started in the process; without that, socket() fails and the result
    // is null.
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return nullptr;
    }
    // Reports are small and a test waits for each: no batching.
    BOOL no_delay = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
                 sizeof no_delay);
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<Channel>(new Channel(s));
}

// Harmless after an explicit close(), which leaves no reader to join and no socket to shut. As
// close() joins the reader, the last owner must not let go on the reader thread.
Channel::~Channel() { close(); }

void Channel::send(const std::string& line) {
    std::lock_guard lock(send_mutex_);
    if (socket_ == INVALID_SOCKET) return;
    std::string data = line + "\n";
    const char* at = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // send() may take only part of the data: if 4 of 10 bytes go out, the loop continues with
        // the other 6. The lock is held throughout, so lines from two threads never mix.
        int sent = ::send(socket_, at, static_cast<int>(left), 0);
        if (sent <= 0) return;  // the harness went away; reports are dropped
        at += sent;
        left -= static_cast<std::size_t>(sent);
    }
}

std::optional<std::string> Channel::next_buffered_line() {
    auto end = buffer_.find('\n');
    // An unfinished line stays in the buffer. With "ab\r\ncd" the first call returns "ab" and the
    // next returns nullopt, keeping "cd". An empty line comes back as an empty string, not as
    // nullopt.
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> Channel::read_line(std::chrono::milliseconds limit) {
    DWORD timeout = static_cast<DWORD>(limit.count());
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    char chunk[4096];
    for (;;) {
        if (auto line = next_buffered_line()) return line;
        int got = ::recv(socket_, chunk, sizeof chunk, 0);
        // A timeout, a closed connection and an error all end here alike; a partial line stays
        // buffered for the next reader.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

void Channel::start_reader(std::function<void(std::optional<std::string>)> on_line) {
    // Zero removes the receive timeout that read_line left on the socket. Otherwise a quiet spell
    // would make recv fail and look like the end of the connection.
    DWORD forever = 0;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&forever),
                 sizeof forever);
    // The socket's shutdown in close() ends the blocking recv; the stop token is for form.
    reader_ = std::jthread([this, on_line = std::move(on_line)](std::stop_token stop) {
        char chunk[4096];
        while (!stop.stop_requested()) {
            while (auto line = next_buffered_line()) on_line(std::move(line));
            int got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
        on_line(std::nullopt);
    });
}

// The order matters: shutdown wakes the reader's recv, the join waits for it, and only then is the
// handle closed, so the reader never uses a closed one. The lock is released during the join
// because on_line may itself be waiting to send.
void Channel::close() {
    {
        std::lock_guard lock(send_mutex_);
        if (socket_ != INVALID_SOCKET) ::shutdown(socket_, SD_BOTH);
    }
    if (reader_.joinable()) {
        reader_.request_stop();
        reader_.join();
    }
    std::lock_guard lock(send_mutex_);
    if (socket_ != INVALID_SOCKET) {
        ::closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
}

}  // namespace quarnel::webview2_double
