// The scripted server as the Windows tests see it: a native process on the same machine
// (scripted_https_server.py), started around the test run. Routes go to it as files in a
// folder both can reach; the port and the folder come from the environment.
#include <winsock2.h>
//
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "scripted_server.hpp"

namespace quarnel::test {

namespace {

std::string required_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        throw std::runtime_error(std::string(name) +
                                 " is not set: run through scripted_https_server.py");
    }
    return value;
}

// The server's own name for a target: percent-encoded with no character left as it is.
std::string route_file_name(std::string_view target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : target) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '.' || c == '-' || c == '~';
        if (plain) {
            name.push_back(static_cast<char>(c));
        } else {
            name += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return name;
}

class RemoteServer : public ScriptedServer {
  public:
    RemoteServer()
        : port_(required_env("QUARNEL_TEST_SERVER_PORT")),
          routes_(build_path(required_env("QUARNEL_TEST_SERVER_ROUTES"))) {}

    void route(const std::string& target, const Script& script) override {
        auto path = routes_ / route_file_name(target);
        std::filesystem::remove(path.string() + ".request");
        // Written whole under another name first: the server must never read half a script.
        auto part = path;
        part += ".part";
        {
            std::ofstream out(part, std::ios::binary);
            for (const Step& step : script) {
                switch (step.kind) {
                    case Step::Kind::kWrite:
                        out << "write " << step.bytes.size() << "\n" << step.bytes;
                        break;
                    case Step::Kind::kPause:
                        out << "pause " << step.wait.count() << "\n";
                        break;
                    case Step::Kind::kHold:
                        out << "hold\n";
                        break;
                    case Step::Kind::kRepeat:
                        out << "repeat " << step.wait.count() << " " << step.bytes.size() << "\n"
                            << step.bytes;
                        break;
                }
            }
        }
        std::filesystem::rename(part, path);
    }

    // Wine ignores IP addresses among a certificate's names, so the name it is issued to.
    std::string url(std::string_view target) const override {
        return "https://localhost:" + port_ + std::string(target);
    }

    std::optional<std::string> request_head(const std::string& target) const override {
        std::ifstream in(routes_ / (route_file_name(target) + ".request"), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

  private:
    std::string port_;
    std::filesystem::path routes_;
};

}  // namespace

std::unique_ptr<ScriptedServer> start_scripted_server() { return std::make_unique<RemoteServer>(); }

std::uint16_t unused_loopback_port() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int length = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(s);
    ::WSACleanup();
    return ntohs(address.sin_port);
}

// Under Wine the machine's own file system is drive Z:.
std::filesystem::path build_path(std::string_view path) {
    if (!path.empty() && path.front() == '/')
        return std::filesystem::path("Z:" + std::string(path));
    return std::filesystem::path(path);
}

}  // namespace quarnel::test
