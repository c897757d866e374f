#include "host/invoke.hpp"

#include <atomic>

namespace quarnel::host {

// The first settlement claims the call with an atomic exchange rather than std::call_once, which
// on glibc makes a futex system call for every call settled. As with call_once, a settlement
// that throws gives the claim back.
struct Responder::Slot {
    Settle settle;
    std::string command;
    std::atomic<bool> claimed{false};
    std::atomic<bool> done{false};

    void settle_once(bool ok, std::string text) {
        if (claimed.exchange(true)) return;
        done = true;
        try {
            if (settle) settle(ok, std::move(text));
        } catch (...) {
            claimed = false;
            throw;
        }
    }
    ~Slot() {
        if (!claimed) settle_once(false, "Command " + command + " was not answered");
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
