#pragma once
// The GTK side of the window core (host/core/window_core.hpp): WebKit's failed loads, commits,
// ends of loads and dead web processes and GNetworkMonitor's word passed on to it; the built-in
// page as alternate HTML, its waits as GLib timeouts, the developer extras. And a bar offering
// Reload or Wait when the page stops answering.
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

class RecoveryView : private core::WindowPlatform {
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
    ~RecoveryView() override;
    RecoveryView(const RecoveryView&) = delete;
    RecoveryView& operator=(const RecoveryView&) = delete;

    core::WindowCore& core() { return core_; }

    // Test builds read their waits and probe from the environment; see the source.
    static Options options_for(std::string app_name, std::string icon_png);

  private:
    // core::WindowPlatform
    std::string title() const override;
    void set_title(const std::string& title) override;
    void load(const std::string& address) override;
    void show_built_in(const core::PageRecovery::Show& page) override;
    bool loading() const override;
    void start_timer(Timer timer, std::chrono::milliseconds wait) override;
    void stop_timer(Timer timer) override;
    void set_devtools_enabled(bool enabled) override;
    void trace(std::string_view line) override;

    bool load_failed(const char* uri, const GError* error);
    void committed();
    void process_ended(WebKitWebProcessTerminationReason reason);
    void responsiveness_changed();
    void arm_hang(std::chrono::milliseconds wait);
    void show_hang_bar();
    void hide_hang_bar();
    void hang_answer(int response);

    GtkWindow* window_;
    WebKitWebView* view_;
    Options options_;
    std::function<GtkBox*()> bars_;
    std::function<void(const std::string&)> load_;
    GNetworkMonitor* network_;       // the process's, never freed
    bool built_in_loading_ = false;  // the next commit is the built-in page
    // A load the shell asked for that WebKit hasn't started yet: webkit_web_view_is_loading()
    // says so only once the load has started, a main-loop turn or more later.
    bool load_asked_ = false;
    guint retry_source_ = 0;
    guint hang_source_ = 0;
    GtkWidget* hang_bar_ = nullptr;   // owned by the box
    bool reload_after_stop_ = false;  // the shell ended the web process to reload it
    core::WindowCore core_;           // last: it calls the members above
};

}  // namespace quarnel::host::gtk
