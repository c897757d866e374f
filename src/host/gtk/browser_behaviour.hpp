#pragma once
// What people expect of a desktop web app and the page can't do itself: links leave for the
// default browser, downloads land in the download folder, the app's own pages may notify,
// zoom and print from the keyboard.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace quarnel::host::gtk {

// Lives as long as the window; `own_origins` are the origins whose pages stay in the shell
// and may show notifications.
void attach_browser_behaviour(GtkWindow* window, WebKitWebView* view, WebKitWebContext* context,
                              std::vector<std::string> own_origins);

}  // namespace quarnel::host::gtk
