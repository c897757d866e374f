#pragma once
// A call from a page to native code, and the one-shot responder that settles it.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace quarnel::host {

class App;

// Settles one page call exactly once. Copies share the one call; the first
// resolve/reject wins and later ones are ignored. A call that nobody answers is
// rejected when the last copy goes away, so the page's promise never hangs.
class Responder {
  public:
    using Settle = std::function<void(bool ok, std::string text)>;
    explicit Responder(Settle settle, std::string command = {});

    void resolve(std::string result_text) const;
    void reject(std::string rejection_text) const;
    bool settled() const;

  private:
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

using Bytes = std::vector<std::uint8_t>;

struct Invoke {
    std::string command;
    // The page passed either a JSON argument object or a raw byte body.
    std::variant<nlohmann::json, Bytes> payload;
    std::string window_label;
    // The calling frame's URL as the engine reports it.
    std::string page_url;
    Responder responder;
};

// The application's handler of page calls. Answers whether it handled the call; a handled call
// must be settled through its responder.
using InvokeHandler = std::function<bool(const App&, Invoke&)>;

}  // namespace quarnel::host
