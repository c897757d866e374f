#pragma once
// The UI thread's queue: a message-only window of the double on the thread that created the
// environment. Completions and events are posted here, never run inside the call that caused
// them, and run in the order they were posted, one per window message.
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace quarnel::webview2_double {

class Dispatcher {
  public:
    // On the thread that becomes the UI thread.
    explicit Dispatcher(HINSTANCE module);
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    DWORD thread() const { return thread_; }
    bool on_thread() const { return GetCurrentThreadId() == thread_; }
    // Any thread.
    void post(std::function<void()> task);

  private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void run_one();

    HINSTANCE module_;
    DWORD thread_;
    HWND hwnd_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace quarnel::webview2_double
