/*
 * Remembers which thread is the UI thread and passes work to it through the default main context.
 */
#include "host/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace quarnel::host::gtk {

namespace {
// The empty id matches no running thread, so on_main_thread is false everywhere until
// mark_main_thread is called.
std::atomic<std::thread::id> main_thread_id{};
}

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));  // freed by the destroy notify
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where steady redrawing could hold the work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (...) {
                // Nothing can be answered from here; the loop must keep running.
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    // The context keeps its own reference until the callback has run.
    g_source_unref(source);
}

}  // namespace quarnel::host::gtk
