#pragma once
// The line-delimited JSON connection to the test harness on a loopback port.
#include <winsock2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quarnel::webview2_double {

class Channel {
  public:
    // Connects to 127.0.0.1:port; null when nothing listens there.
    static std::unique_ptr<Channel> connect(unsigned short port);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // One line (the newline is added). Any thread.
    void send(const std::string& line);
    // Before the reader runs: the next line, waiting at most `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit);
    // From now on every line goes to on_line, on the reader thread; on_line(nullopt) at the end.
    void start_reader(std::function<void(std::optional<std::string>)> on_line);
    // Ends the connection and joins the reader. Not from the reader itself.
    void close();

  private:
    explicit Channel(SOCKET socket) : socket_(socket) {}
    std::optional<std::string> next_buffered_line();

    SOCKET socket_;
    std::mutex send_mutex_;
    std::string buffer_;
    std::jthread reader_;
};

}  // namespace quarnel::webview2_double
