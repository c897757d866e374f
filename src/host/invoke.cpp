#include "host/invoke.hpp"

#include <atomic>
#include <mutex>

namespace quarnel::host {

struct Responder::Slot {
    Settle settle;
    std::string command;
    std::once_flag once;
    std::atomic<bool> done{false};

    void settle_once(bool ok, std::string text) {
        std::call_once(once, [&] {
            done = true;
            if (settle) settle(ok, std::move(text));
        });
    }
    ~Slot() {
        if (!done) settle_once(false, "Command " + command + " was not answered");
    }
};

Responder::Responder(Settle settle, std::string command) : slot_(std::make_shared<Slot>()) {
    slot_->settle = std::move(settle);
    slot_->command = std::move(command);
}

// A moved-from responder has no call left to settle.
void Responder::resolve(std::string result_text) const {
    if (slot_) slot_->settle_once(true, std::move(result_text));
}
void Responder::reject(std::string rejection_text) const {
    if (slot_) slot_->settle_once(false, std::move(rejection_text));
}
bool Responder::settled() const { return !slot_ || slot_->done; }

}  // namespace quarnel::host
