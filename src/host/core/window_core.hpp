#pragma once
// One window's decisions, whichever engine shows its page: the built-in page and the ways back to
// the app (host/core/page_recovery.hpp), the window's title while the built-in page shows, and
// the rule that developer tools are the page's that asked for them.
//
// The backend implements WindowPlatform and turns its engine's signals into calls on WindowCore;
// it decides nothing of this itself.
//
// UI thread only.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/page_recovery.hpp"

namespace quarnel::host::core {

class WindowPlatform {
  public:
    enum class Timer { Retry };

    virtual ~WindowPlatform() = default;

    [[nodiscard]] virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;
    // Loads `address` in the top frame as the shell's own navigation, allowed whatever it is.
    virtual void load(const std::string& address) = 0;
    // Shows `page.html` in place of the page, as a document with an opaque origin and none of
    // the shell's page scripts; its commit is reported with `built_in` true.
    virtual void show_built_in(const PageRecovery::Show& page) = 0;
    // Whether a load of the top frame is under way: a new one would cut it short.
    [[nodiscard]] virtual bool loading() const = 0;
    // One wait per timer and window: a start replaces the wait running. Its end is reported
    // with WindowCore::timer_due() from the event loop, never inside these calls.
    virtual void start_timer(Timer timer, std::chrono::milliseconds wait) = 0;
    virtual void stop_timer(Timer timer) = 0;
    virtual void set_devtools_enabled(bool enabled) = 0;
    // Test builds write what a person would see to their trace; elsewhere nothing.
    virtual void trace(std::string_view) {}
};

class WindowCore {
  public:
    // The platform outlives the core.
    WindowCore(WindowPlatform& platform, PageRecovery::Settings recovery);
    WindowCore(const WindowCore&) = delete;
    WindowCore& operator=(const WindowCore&) = delete;

    // A load of `url` in the top frame failed without an HTTP response. True: the built-in
    // page shows in its place, and the engine's own handling is to be skipped.
    bool load_failed(std::string_view url, LoadFailure failure, bool network_available);
    // A document committed in the top frame; `built_in`: the built-in page.
    void document_committed(bool built_in);
    // A load of the top frame ended (committed or not).
    void load_ended();
    // The system's word on the network.
    void network_changed(bool available);
    // The page's process ended without the shell asking; `url` was the page's address.
    void process_gone(std::string_view url);
    void timer_due(WindowPlatform::Timer timer);
    // The page asked for the engine's developer tools; they stay until the next document.
    void devtools_asked();

    [[nodiscard]] bool built_in_page_showing() const { return recovery_.showing(); }

  private:
    void show(const PageRecovery::Show& page);
    void load(const std::optional<std::string>& address);

    WindowPlatform& platform_;
    std::string app_name_;
    PageRecovery recovery_;
    PageRecovery::Ticket retry_ticket_ = 0;
    std::optional<std::string> title_before_;  // while the built-in page shows
    bool devtools_ = false;
};

}  // namespace quarnel::host::core
