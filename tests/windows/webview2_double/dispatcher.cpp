/*
 * Runs tasks on the thread that constructed the object. post may be called elsewhere: it queues
 * the task under the mutex and posts one window message for it, and window_proc takes one task per
 * message. Nothing runs unless the owning thread pumps messages.
 */
#include "dispatcher.hpp"

namespace quarnel::webview2_double {

namespace {
constexpr const wchar_t* kClass = L"QuarnelWebView2DoubleDispatcher";
constexpr UINT kRunTask = WM_APP + 1;
}  // namespace

Dispatcher::Dispatcher(HINSTANCE module) : module_(module), thread_(GetCurrentThreadId()) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = module;
    window_class.lpszClassName = kClass;
    RegisterClassExW(&window_class);  // may exist already from an earlier environment
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Dispatcher::~Dispatcher() {
    // Windows lets only the creating thread destroy a window. Tasks still queued are dropped
    // without running.
    if (hwnd_ && on_thread()) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
        UnregisterClassW(kClass, module_);
    }
}

void Dispatcher::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    PostMessageW(hwnd_, kRunTask, 0, 0);
}

void Dispatcher::run_one() {
    // The task is moved out and the lock released before it runs, because a task may itself call
    // post and std::mutex can't be locked twice by one thread.
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // Nothing may unwind into the message loop.
    try {
        task();
    } catch (...) {
    }
}

LRESULT CALLBACK Dispatcher::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
        auto* self = reinterpret_cast<Dispatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) self->run_one();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace quarnel::webview2_double
