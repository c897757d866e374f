#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/child_reaper.hpp"

namespace quarnel::platform {

namespace {
// How often a running child is asked after: children here are installers and viewers that run
// for seconds or minutes, and a zombie costs only its table entry meanwhile.
constexpr std::chrono::milliseconds kPoll{200};
}  // namespace

struct ChildReaper::State {
    mutable std::mutex mutex;
    std::condition_variable_any adopted;
    std::vector<pid_t> children;
    std::jthread thread;  // last: stopped and joined before the rest goes

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            std::erase_if(children, [](pid_t pid) {
                int status = 0;
                pid_t done = 0;
                do done = ::waitpid(pid, &status, WNOHANG);
                while (done == -1 && errno == EINTR);
                return done != 0;  // finished, or not a child of ours (nothing to wait for)
            });
            if (children.empty())
                adopted.wait(lock, stop, [&] { return !children.empty(); });
            else
                adopted.wait_for(lock, stop, kPoll, [] { return false; });
        }
    }
};

ChildReaper::ChildReaper() : state_(std::make_unique<State>()) {}
ChildReaper::~ChildReaper() = default;

void ChildReaper::adopt(std::intptr_t child) {
    std::lock_guard lock(state_->mutex);
    state_->children.push_back(static_cast<pid_t>(child));
    if (!state_->thread.joinable()) {
        try {
            state_->thread = std::jthread(
                [state = state_.get()](std::stop_token stop) { state->run(std::move(stop)); });
        } catch (const std::system_error&) {
            // No thread: the child stays a zombie until the shell exits, which is harmless.
        }
    }
    state_->adopted.notify_one();
}

std::size_t ChildReaper::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->children.size();
}

}  // namespace quarnel::platform
