#pragma once
// WebKit's loads, commits and dead web processes and GNetworkMonitor's word, passed on to the
// window core (host/core/window_core.hpp); the built-in page as alternate HTML. And a bar
// offering Reload or Wait when the page stops answering.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "host/core/window_core.hpp"

namespace quarnel::host::gtk {

// The built-in page's address: a scheme registered with the web context as no-access (its
// documents have an opaque origin) and display-isolated (no other page can link, frame or
// navigate to it), which the shell's page scripts are never injected into. Nothing serves it; the
// page is only ever shown from memory.
inline constexpr char kBuiltInScheme[] = "quarnel-builtin";
inline constexpr char kBuiltInPageAddress[] = "quarnel-builtin://offline/";
inline constexpr char kBuiltInPattern[] = "quarnel-builtin://*/*";

// Makes the scheme what kBuiltInScheme says, once per web context.
void register_built_in_scheme(WebKitWebContext* context);

class RecoveryView {
  public:
    // `bars` gives the vertical box above the web view (made on first use); `hang_wait` is how
    // long the page may not answer before the bar offers Reload. The view and the core outlive
    // this.
    RecoveryView(WebKitWebView* view, core::WindowCore& core, std::string app_name,
                 std::chrono::milliseconds hang_wait, std::function<GtkBox*()> bars);
    ~RecoveryView();
    RecoveryView(const RecoveryView&) = delete;
    RecoveryView& operator=(const RecoveryView&) = delete;

    // Shows the built-in page in place of the page (core::WindowPlatform::show_built_in).
    bool show_built_in(const core::PageRecovery::Show& page);

  private:
    bool load_failed(const char* uri, const GError* error);
    void load_changed(WebKitLoadEvent load);
    void process_ended(WebKitWebProcessTerminationReason reason);
    void responsiveness_changed();
    void arm_hang(std::chrono::milliseconds wait);
    void show_hang_bar();
    void hide_hang_bar();
    void hang_answer(int response);

    WebKitWebView* view_;
    core::WindowCore& core_;
    std::string app_name_;
    std::function<GtkBox*()> bars_;
    std::chrono::milliseconds hang_wait_;
    GNetworkMonitor* network_;       // the process's, never freed
    bool built_in_loading_ = false;  // the next commit is the built-in page
    guint hang_source_ = 0;
    GtkWidget* hang_bar_ = nullptr;   // owned by the box
    bool reload_after_stop_ = false;  // the shell ended the web process to reload it
};

}  // namespace quarnel::host::gtk
