/*
 * Runs a callable on a Windows thread with a chosen stack size and waits for it to end. A heap
 * Task carries the callable and the name across; start() keeps it until CreateThread succeeds,
 * then the new thread owns and frees it. The thread names itself before it runs the body.
 */
#include <windows.h>

#include <memory>

#include "platform/os_error.hpp"
#include "platform/thread.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::platform {

namespace {

struct Task {
    std::function<void()> body;
    std::string name;
};

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Windows 10 1607 and later name threads; mingw-w64 10 headers don't declare the function.
void name_current_thread(const std::string& name) {
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once, on first use; a null result just leaves the threads unnamed.
    static const auto set_description =
        system_procedure<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
    if (set_description && !name.empty()) {
        set_description(::GetCurrentThread(), to_utf16(name).c_str());
    }
}

DWORD WINAPI thread_main(LPVOID raw) {
    std::unique_ptr<Task> task(static_cast<Task*>(raw));
    name_current_thread(task->name);
    task->body();
    return 0;
}

// Takes the Task by value, so a failed CreateThread destroys it on return. A stack_bytes of 0
// means the default size.
Expected<UniqueHandle, std::string> start(std::unique_ptr<Task> task, std::size_t stack_bytes) {
    // A reservation, so the whole stack is reserved up front like a POSIX thread's.
    DWORD flags = stack_bytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
    HANDLE thread = ::CreateThread(nullptr, stack_bytes, thread_main, task.get(), flags, nullptr);
    if (!thread) return unexpected(os_error_text(last_os_error()));
    task.release();  // owned by the thread now
    return UniqueHandle(thread);
}

}  // namespace

Expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> body) {
    auto thread = start(std::make_unique<Task>(Task{std::move(body), name}), stack_bytes);
    if (!thread) return unexpected(thread.error());
    ::WaitForSingleObject(thread->get(), INFINITE);
    // The handle closes as thread leaves scope, after the wait.
    return {};
}

}  // namespace quarnel::platform
