#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace quarnel::update {

// The thread that runs the update, owned so that cancel and exit stop it through its stop
// token and exit waits for it: the process never ends under a running download.
struct UpdateWorkerThread {
    std::mutex mutex;
    std::jthread thread;
};

// Shared between the update commands and the worker they start.
struct UpdateState {
    // Raised by cancel_update (and by the worker's stop token), cleared by the next accepted
    // install_update; the running download stops when it sees it.
    std::shared_ptr<std::atomic<bool>> cancel_requested =
        std::make_shared<std::atomic<bool>>(false);
    // True while a worker runs: there is one installer path, so one download at a time.
    std::shared_ptr<std::atomic<bool>> worker_running = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<UpdateWorkerThread> worker = std::make_unique<UpdateWorkerThread>();
};

// Asks a running worker to stop and waits until it has; for the end of the event loop, on the
// thread that owns the application.
void stop_update_worker(UpdateState& state);

}  // namespace quarnel::update
