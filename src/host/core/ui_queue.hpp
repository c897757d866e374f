#pragma once
// Work handed to a window's UI thread, tagged with the document it is meant for.
//
// Any thread may push. The queue asks the backend to `wake` the UI thread (GTK: an idle source,
// Win32: a posted message) whenever tasks arrive and no wake is outstanding; the UI thread then
// calls run(). Tasks run in the order they were pushed, so scripts handed over from one thread
// reach the page in that order.
//
// A page generation counts the documents the window has shown: begin_page() (UI thread, when a
// new document commits) starts the next one. A task pushed with push_for(g, ...) runs only while
// generation g is still current and is dropped otherwise, so nothing meant for one document
// reaches the next.
//
// A task may pump a nested message loop (a pop-up menu) during which the window is closed and
// destroyed; run() therefore takes one task at a time and stops as soon as the queue is closed.
// The owner closes the queue before it goes; the queue outlives it while anyone holds it.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quarnel::host::core {

using PageGeneration = std::uint64_t;

class UiQueue : public std::enable_shared_from_this<UiQueue> {
  public:
    using Task = std::function<void()>;
    // Makes the UI thread call run() soon; called from any thread, never under the queue's lock.
    // It must not call run() itself before returning.
    using Wake = std::function<void()>;

    // Called on the UI thread: that thread is the one on_ui_thread() recognises.
    [[nodiscard]] static std::shared_ptr<UiQueue> create(Wake wake);
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    // ---- any thread ----
    // Runs with whatever document is current then. False once the queue is closed (the task is
    // destroyed on the calling thread).
    bool push(Task task);
    // Runs only if `generation` is still current when its turn comes.
    bool push_for(PageGeneration generation, Task task);
    [[nodiscard]] PageGeneration generation() const;
    [[nodiscard]] bool closed() const;
    [[nodiscard]] bool on_ui_thread() const;

    // ---- UI thread ----
    // A new document has committed; returns its generation. Tasks queued for the old one are
    // dropped when their turn comes.
    PageGeneration begin_page();
    // Runs the tasks queued when it was called, one at a time, re-checking before each that the
    // queue is still open. Tasks pushed meanwhile wake the thread again. An exception a task
    // throws is dropped: the next task still runs.
    void run();
    // Drops every queued task and refuses later pushes. Dropped tasks are destroyed here, after
    // the queue's lock is released, so their destructors may push (and be refused).
    void close();

  private:
    explicit UiQueue(Wake wake);
    bool enqueue(std::optional<PageGeneration> generation, Task task);

    struct Entry {
        std::optional<PageGeneration> generation;  // none: whichever document is current
        Task task;
    };

    const Wake wake_;
    const std::thread::id ui_thread_;
    mutable std::mutex mutex_;
    std::deque<Entry> tasks_;
    PageGeneration generation_ = 1;
    bool wake_pending_ = false;
    bool closed_ = false;
};

}  // namespace quarnel::host::core
