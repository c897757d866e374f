#include "host/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace quarnel::host::gtk {

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));  // freed by the destroy notify
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quarnel::host::gtk
