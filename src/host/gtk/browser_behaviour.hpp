#pragma once
// What people expect of a desktop web app and the page can't do itself: links leave for the
// default browser, downloads land in the download folder, the app's own pages may notify,
// zoom and print.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/browser/zoom.hpp"
#include "host/core/ui_queue.hpp"

namespace quarnel::host::gtk {

// Lives as long as the window; `own_origins` are the origins whose pages stay in the shell
// and may show notifications. What it does outside the engine's handlers goes through `queue`,
// the window's.
void attach_browser_behaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                              std::vector<std::string> own_origins,
                              std::shared_ptr<core::UiQueue> queue);

// Loads `address` in the window as the shell's own navigation, allowed whatever it is.
void load_own_address(GtkWindow* window, const std::string& address);

// The window's zoom and print keys (host/gtk/web_window_keys.cpp holds the key table).
void zoom_page(GtkWindow* window, browser::ZoomChange change);
void print_page(GtkWindow* window);

}  // namespace quarnel::host::gtk
