#pragma once
#include <atomic>
#include <memory>

namespace quarnel::update {

// Shared between the update commands and the worker they start.
struct UpdateState {
    // Raised by cancel_update, cleared by the next accepted install_update; the
    // running download stops when it sees it.
    std::shared_ptr<std::atomic<bool>> cancel_requested =
        std::make_shared<std::atomic<bool>>(false);
    // True while a worker runs: there is one installer path, so one download at a time.
    std::shared_ptr<std::atomic<bool>> worker_running = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quarnel::update
