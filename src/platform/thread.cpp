/*
 * Runs a std::function on a new native thread, with one set of functions for POSIX and one for
 * Windows, chosen by _WIN32. Each starter packs the callable into a heap Task, passes the raw
 * pointer to the thread's entry point and gives up ownership only once the thread exists. The
 * entry point then owns the Task and frees it after the body returns. One starter waits for the
 * thread; the other lets it run on its own.
 */
#include "platform/thread.hpp"

#include <memory>

#include "platform/os_error.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace quarnel::platform {

namespace {
struct Task {
    std::function<void()> body;
    std::string name;
};

#ifndef _WIN32
void* thread_main(void* raw) {
    // Takes ownership first, so the Task and what the callable captured are destroyed on this
    // thread, before a join can return.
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
#endif
}  // namespace

#ifndef _WIN32
Expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> body) {
    Attr attr;
    if (int rc = pthread_attr_setstacksize(&attr.attr, stack_bytes); rc != 0) {
        // pthread calls return the error code instead of setting errno, so rc itself is turned
        // into the text.
        return unexpected(os_error_text(std::error_code(rc, std::system_category())));
    }
    auto task = std::make_unique<Task>(Task{std::move(body), name});
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr.attr, thread_main, task.get()); rc != 0) {
        return unexpected(os_error_text(std::error_code(rc, std::system_category())));
    }
    task.release();  // owned by the thread now
    pthread_join(thread, nullptr);
    return {};
}

Expected<void, std::string> spawn_detached(std::function<void()> body) {
    Attr attr;
    // No one joins this thread, so it's detached and the system reclaims it when it ends. body
    // must own what it uses or refer only to things that outlive it.
    pthread_attr_setdetachstate(&attr.attr, PTHREAD_CREATE_DETACHED);
    auto task = std::make_unique<Task>(Task{std::move(body), {}});
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr.attr, thread_main, task.get()); rc != 0) {
        return unexpected(os_error_text(std::error_code(rc, std::system_category())));
    }
    task.release();
    return {};
}
#else
namespace {
DWORD WINAPI win_thread_main(LPVOID raw) {
    std::unique_ptr<Task> task(static_cast<Task*>(raw));
    if (!task->name.empty()) {
        std::wstring wide(task->name.begin(), task->name.end());
        SetThreadDescription(GetCurrentThread(), wide.c_str());
    }
    task->body();
    return 0;
}
}  // namespace

Expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> body) {
    auto task = std::make_unique<Task>(Task{std::move(body), name});
    HANDLE thread = CreateThread(nullptr, stack_bytes, win_thread_main, task.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return unexpected(os_error_text(last_os_error()));
    // The thread may already have deleted the Task by now; release() only forgets the pointer and
    // doesn't touch the object.
    task.release();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

Expected<void, std::string> spawn_detached(std::function<void()> body) {
    auto task = std::make_unique<Task>(Task{std::move(body), {}});
    HANDLE thread = CreateThread(nullptr, 0, win_thread_main, task.get(), 0, nullptr);
    if (!thread) return unexpected(os_error_text(last_os_error()));
    task.release();
    // Closing the handle doesn't stop the thread.
    CloseHandle(thread);
    return {};
}
#endif

}  // namespace quarnel::platform
