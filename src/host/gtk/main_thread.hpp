#pragma once
#include <functional>
#include <memory>

namespace quarnel::host::gtk {

// Queues fn to the thread that owns the default main context (the UI thread) and returns.
// It never runs fn inline, not even when the caller could acquire the context itself (for
// example a worker after the loop has ended): GTK and WebKit belong to the UI thread only.
// An exception that fn throws is dropped there; it must not cross GLib's dispatch.
void run_on_main(std::function<void()> fn);

// Remembers the calling thread as the UI thread; called once before the loop starts.
void mark_main_thread();
bool on_main_thread();

// Owns `object` so that it is destroyed on the UI thread, whichever thread lets go of it last.
template <class T>
std::shared_ptr<T> owned_by_main_thread(T* object) {
    return std::shared_ptr<T>(object, [](T* doomed) {
        if (on_main_thread()) {
            delete doomed;
        } else {
            run_on_main([doomed] { delete doomed; });
        }
    });
}

}  // namespace quarnel::host::gtk
