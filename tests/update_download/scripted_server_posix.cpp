// The scripted server in process, on the OpenSSL loopback server.
#include <map>
#include <mutex>

#include "loopback_https_server.hpp"
#include "scripted_server.hpp"

namespace quarnel::test {

namespace {

// Runs the steps in order on the connection's thread. A false from write or pause means the
// response can't go on, so the remaining steps are dropped.
void play(const Script& script, ResponseWriter& out) {
    using namespace std::chrono_literals;
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::Kind::kWrite:
                if (!out.write(step.bytes)) return;
                break;
            case Step::Kind::kPause:
                if (!out.pause(step.wait)) return;
                break;
            case Step::Kind::kHold:
                out.pause(1h);  // ends when the server stops
                return;
            case Step::Kind::kRepeat:
                // A zero wait skips pause and sends the copies back to back; the loop then ends
                // only when a write fails.
                while (out.write(step.bytes) && (step.wait == 0ms || out.pause(step.wait))) {
                }
                return;
        }
    }
}

class InProcessServer : public ScriptedServer {
  public:
    // The handler runs on connection threads and may be called before this constructor returns.
    // The mutex and maps it uses are declared before server_, so they already exist by then.
    InProcessServer()
        : server_(QUARNEL_TEST_CA_DIR, [this](const HttpRequest& request, ResponseWriter& out) {
              Script script;
              bool found = false;
              {
                  // Covers only the maps. The script is copied out so that a long play blocks
                  // neither route nor other requests.
                  std::lock_guard lock(mutex_);
                  // Stored before the lookup, so request_head also works for targets that get a
                  // 404. A repeated request replaces the earlier head.
                  heads_[request.target] = request.head;
                  if (auto it = routes_.find(request.target); it != routes_.end()) {
                      script = it->second;
                      found = true;
                  }
              }
              if (found) {
                  play(script, out);
              } else {
                  out.write(http_head(404, {{"Content-Length", "0"}}));
              }
          }) {}

    void route(const std::string& target, const Script& script) override {
        std::lock_guard lock(mutex_);
        // Replaces any earlier script for the target; a response already playing keeps its own
        // copy.
        routes_[target] = script;
    }
    std::string url(std::string_view target) const override { return server_.url(target); }
    std::optional<std::string> request_head(const std::string& target) const override {
        std::lock_guard lock(mutex_);
        auto it = heads_.find(target);
        // Nothing until the request has arrived, so a caller can ask again later.
        if (it == heads_.end()) return std::nullopt;
        return it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Script> routes_;
    std::map<std::string, std::string> heads_;
    LoopbackHttpsServer server_;  // last: its threads stop before the maps go
};

}  // namespace

std::unique_ptr<ScriptedServer> start_scripted_server() {
    return std::make_unique<InProcessServer>();
}

std::uint16_t unused_loopback_port() { return closed_loopback_port(); }

std::filesystem::path build_path(std::string_view path) { return std::filesystem::path(path); }

}  // namespace quarnel::test
