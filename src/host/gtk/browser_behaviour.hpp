#pragma once
// What people expect of a desktop web app and the page can't do itself, as WebKit asks for it:
// links leave for the default browser, downloads land in the download folder, the app's own
// pages may notify, zoom and print.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/browser/zoom.hpp"
#include "host/core/window_core.hpp"

namespace quarnel::host::gtk {

// Hands an http, https or mailto address to the person's default browser or mail program.
void open_externally(const std::string& address);

// Lives as long as the window, or until detached; `own_origins` are the origins whose pages may
// show notifications. The window core decides where the page goes and keeps its downloads; it
// outlives the behaviour.
void attach_browser_behaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                              std::vector<std::string> own_origins, core::WindowCore& core);
void detach_browser_behaviour(GtkWindow* window);

// The window's zoom and print keys (host/gtk/web_window_keys.cpp holds the key table).
void zoom_page(GtkWindow* window, browser::ZoomChange change);
void print_page(GtkWindow* window);

}  // namespace quarnel::host::gtk
