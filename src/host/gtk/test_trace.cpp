/*
 * Appends lines to a file named by an environment variable in test builds, and compiles to empty
 * functions elsewhere. The context menu tracer builds its line in a signal handler and writes it
 * through the same function as other callers.
 */
#include "host/gtk/test_trace.hpp"

#ifdef QUARNEL_TEST_BUILD
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#endif

namespace quarnel::host::gtk {

#ifdef QUARNEL_TEST_BUILD
// An empty value counts as unset, as in test_trace().
bool test_tracing() {
    const char* path = std::getenv("QUARNEL_TEST_TRACE");
    return path && *path;
}

void test_trace(std::string_view line) {
    const char* path = std::getenv("QUARNEL_TEST_TRACE");
    if (!path || !*path) return;
    // Opened for appending and closed again for each line, so earlier lines stay and a reader sees
    // each line as soon as the call returns. A file that can't be opened drops the line silently.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path, "a"), std::fclose);
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file.get());
    std::fputc('\n', file.get());
}

void trace_context_menus(WebKitWebView* view) {
    if (!std::getenv("QUARNEL_TEST_TRACE")) return;
    g_signal_connect(
        view, "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) -> gboolean {
            std::string line = "context-menu";
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
                auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
                auto action = webkit_context_menu_item_get_stock_action(entry);
                // All guesses share one stock action, so its number couldn't tell them apart; the
                // label holds the suggested word.
                if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
                    GtkAction* gtk_action = nullptr;
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    gtk_action = webkit_context_menu_item_get_action(entry);
                    const char* label = gtk_action ? gtk_action_get_label(gtk_action) : nullptr;
                    G_GNUC_END_IGNORE_DEPRECATIONS
                    line += std::string(" spelling-guess:") + (label ? label : "");
                } else {
                    line += " " + std::to_string(static_cast<int>(action));
                }
            }
            test_trace(line);
            // FALSE lets WebKit show the menu as usual; tracing only looks at it.
            return FALSE;
        }),
        nullptr);
}
#else
void test_trace(std::string_view) {}
void trace_context_menus(WebKitWebView*) {}
#endif

}  // namespace quarnel::host::gtk
