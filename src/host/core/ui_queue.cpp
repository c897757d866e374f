#include "host/core/ui_queue.hpp"

#include <utility>

namespace quarnel::host::core {

std::shared_ptr<UiQueue> UiQueue::create(Wake wake) {
    return std::shared_ptr<UiQueue>(new UiQueue(std::move(wake)));
}

UiQueue::UiQueue(Wake wake) : wake_(std::move(wake)), ui_thread_(std::this_thread::get_id()) {}

bool UiQueue::push(Task task) { return enqueue(std::nullopt, std::move(task)); }

bool UiQueue::push_for(PageGeneration generation, Task task) {
    return enqueue(generation, std::move(task));
}

bool UiQueue::enqueue(std::optional<PageGeneration> generation, Task task) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(Entry{generation, std::move(task)});
        wake = !std::exchange(wake_pending_, true);
    }
    // Outside the lock: a wake that could run tasks at once must not find the queue held.
    if (wake && wake_) wake_();
    return true;
}

PageGeneration UiQueue::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool UiQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool UiQueue::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

PageGeneration UiQueue::begin_page() {
    std::lock_guard lock(mutex_);
    return ++generation_;
}

void UiQueue::run() {
    // A task may lead to the owner's destruction, and with it the owner's reference.
    auto keep_alive = shared_from_this();
    std::size_t left = 0;
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
        left = tasks_.size();
    }
    for (; left > 0; --left) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || tasks_.empty()) return;
            entry = std::move(tasks_.front());
            tasks_.pop_front();
            if (entry.generation && *entry.generation != generation_) continue;
        }
        try {
            entry.task();
        } catch (...) {
            // Tasks come from anywhere; one failing must not keep the others from the page.
        }
    }
}

void UiQueue::close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
}

}  // namespace quarnel::host::core
