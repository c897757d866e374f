/*
 * Starts a POSIX thread with a chosen stack size, hands it a heap Task that it then owns, and
 * blocks until it has finished.
 */
#include <pthread.h>

#include <memory>

#include "platform/os_error.hpp"
#include "platform/thread.hpp"

namespace quarnel::platform {

namespace {
struct Task {
    std::function<void()> body;
    std::string name;
};

void* thread_main(void* raw) {
    std::unique_ptr<Task> task(static_cast<Task*>(raw));
    // Linux limits thread names to 15 bytes plus the terminator.
    if (!task->name.empty()) pthread_setname_np(pthread_self(), task->name.substr(0, 15).c_str());
    task->body();
    return nullptr;
}

struct Attr {
    pthread_attr_t attr;
    Attr() { pthread_attr_init(&attr); }
    ~Attr() { pthread_attr_destroy(&attr); }
};
}  // namespace

Expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> body) {
    Attr attr;
    // A size the system rejects, such as one under its minimum, fails here before a Task or thread
    // exists.
    if (int rc = pthread_attr_setstacksize(&attr.attr, stack_bytes); rc != 0) {
        return unexpected(os_error_text(std::error_code(rc, std::system_category())));
    }
    auto task = std::make_unique<Task>(Task{std::move(body), name});
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr.attr, thread_main, task.get()); rc != 0) {
        return unexpected(os_error_text(std::error_code(rc, std::system_category())));
    }
    task.release();  // owned by the thread now
    // Waiting here lets body refer to the caller's locals, which can't go away while it runs.
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace quarnel::platform
