#pragma once
// The GTK side of getting the app back (host/core/page_recovery.hpp): the built-in page in place
// of WebKit's error page, its waits as GLib timeouts, the network's return from GNetworkMonitor,
// a dead web process reloaded, and a bar offering Reload or Wait when the page stops answering.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "host/core/page_recovery.hpp"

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
    struct Options {
        core::PageRecovery::Settings page;
        // How long the page may not answer before the bar offers Reload.
        std::chrono::milliseconds hang_wait{2'000};
    };
    // `bars` gives the vertical box above the web view (made on first use); `load` loads an
    // address as the shell's own navigation. The window and view outlive this.
    RecoveryView(GtkWindow* window, WebKitWebView* view, Options options,
                 std::function<GtkBox*()> bars, std::function<void(const std::string&)> load);
    ~RecoveryView();
    RecoveryView(const RecoveryView&) = delete;
    RecoveryView& operator=(const RecoveryView&) = delete;

    // Test builds read their waits and probe from the environment; see the source.
    static Options options_for(std::string app_name, std::string icon_png);

  private:
    bool load_failed(const char* uri, const GError* error);
    void committed();
    void process_ended(WebKitWebProcessTerminationReason reason);
    void responsiveness_changed();
    void network_changed(bool available);
    void show(const core::PageRecovery::Show& page);
    void load(const std::optional<std::string>& address);
    void arm_retry(core::PageRecovery::Ticket ticket, std::chrono::milliseconds wait);
    void arm_hang(std::chrono::milliseconds wait);
    void show_hang_bar();
    void hide_hang_bar();
    void hang_answer(int response);

    GtkWindow* window_;
    WebKitWebView* view_;
    Options options_;
    std::function<GtkBox*()> bars_;
    std::function<void(const std::string&)> load_;
    core::PageRecovery recovery_;
    GNetworkMonitor* network_;       // the process's, never freed
    bool built_in_loading_ = false;  // the next commit is the built-in page
    std::optional<std::string> title_before_;
    guint retry_source_ = 0;
    guint hang_source_ = 0;
    GtkWidget* hang_bar_ = nullptr;   // owned by the box
    bool reload_after_stop_ = false;  // the shell ended the web process to reload it
};

}  // namespace quarnel::host::gtk
