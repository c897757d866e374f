#pragma once
// An HTTPS server on loopback that answers each request target with a script of raw writes
// and waits, so one table of download cases runs against every HTTP backend: in process on
// Linux, and as a separate native process when the tests run as a Windows program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::test {

struct Step {
    enum class Kind { kWrite, kPause, kHold, kRepeat } kind;
    std::string bytes;                  // kWrite, kRepeat
    std::chrono::milliseconds wait{0};  // kPause; kRepeat: between copies
};
using Script = std::vector<Step>;

inline Step send(std::string bytes) { return {Step::Kind::kWrite, std::move(bytes), {}}; }
// Waits; ends the response early if the client hangs up.
inline Step pause(std::chrono::milliseconds wait) { return {Step::Kind::kPause, {}, wait}; }
// Sends nothing more until the client hangs up.
inline Step hold() { return {Step::Kind::kHold, {}, {}}; }
// Sends `bytes` again and again, `every` apart, until the client hangs up.
inline Step repeat(std::string bytes, std::chrono::milliseconds every) {
    return {Step::Kind::kRepeat, std::move(bytes), every};
}

class ScriptedServer {
  public:
    virtual ~ScriptedServer() = default;
    // Answers `target` (path and query) with `script`; every response closes its connection.
    // A target without a script gets a 404.
    virtual void route(const std::string& target, const Script& script) = 0;
    // https://<loopback host>:<port><target>
    virtual std::string url(std::string_view target) const = 0;
    // The request line and headers as received, once the request for `target` has arrived.
    virtual std::optional<std::string> request_head(const std::string& target) const = 0;
};

std::unique_ptr<ScriptedServer> start_scripted_server();

// A TCP port on 127.0.0.1 with nothing listening on it.
std::uint16_t unused_loopback_port();

// A path fixed when the tests were built, as this process names it.
std::filesystem::path build_path(std::string_view path);

}  // namespace quarnel::test
