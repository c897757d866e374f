#pragma once
// One window's decisions, whichever engine shows its page: its UI queue and page channel, which
// of its frame's changes are told, where
// its page may go (host/core/navigation_policy.hpp), its downloads, which load is under way, the
// built-in page and the ways back to the app (host/core/page_recovery.hpp), the window's title
// while the shell shows something over it, the rule that developer tools are the page's that
// asked for them, and the close handshake with the page.
//
// The backend implements WindowPlatform and turns its engine's and frame's signals into calls
// on WindowCore; it decides nothing of this itself.
//
// UI thread only, except eval() and what the queue says of itself.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend.hpp"
#include "host/browser/download_name.hpp"
#include "host/core/download_session.hpp"
#include "host/core/geometry_tracker.hpp"
#include "host/core/navigation_policy.hpp"
#include "host/core/page_channel.hpp"
#include "host/core/page_recovery.hpp"
#include "host/core/title_keeper.hpp"
#include "host/core/ui_queue.hpp"

namespace quarnel::host::core {

class WindowPlatform {
  public:
    enum class Timer { Retry, CloseWait };
    static constexpr std::size_t kTimers = 2;

    virtual ~WindowPlatform() = default;

    [[nodiscard]] virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;
    // Loads `address` in the top frame (the navigation policy already knows it is the shell's
    // own). False when the engine refused to start it.
    virtual bool load(const std::string& address) = 0;
    // Shows `page.html` in place of the page, as a document with an opaque origin and none of
    // the shell's page scripts; its commit is reported with Document::BuiltIn. False when the
    // engine refused it.
    virtual bool show_built_in(const PageRecovery::Show& page) = 0;
    // One wait per timer and window: a start replaces the wait running. Its end is reported
    // with WindowCore::timer_due() from the event loop, never inside these calls.
    virtual void start_timer(Timer timer, std::chrono::milliseconds wait) = 0;
    virtual void stop_timer(Timer timer) = 0;
    virtual void set_devtools_enabled(bool enabled) = 0;
    // Runs `script` in the current document, or in none if the document is on its way out.
    virtual void run_script(const std::string& script) = 0;
    // Runs an empty script after those asked for before it and calls `done` from the event
    // loop once the page has run it. False when there is no page to ask.
    virtual bool after_page_scripts(std::function<void()> done) = 0;
    // Destroys the window now; its end comes back through frame_event().
    virtual void destroy() = 0;
    // The window is gone: let go of the engine's view and everything attached to it.
    virtual void release() = 0;
    // Test builds write what a person would see to their trace; elsewhere nothing.
    virtual void trace(std::string_view) {}
};

// The settings a test build reads from its environment, one reader for every backend:
// QUARNEL_TEST_RETRY_MS="<first>,<longest>", QUARNEL_TEST_HANG_MS="<wait>",
// QUARNEL_TEST_OFFLINE_PROBE="<address the built-in page reports to>". Elsewhere all defaults.
struct WindowTestSettings {
    std::optional<RetryTimes> retry;
    std::optional<std::chrono::milliseconds> hang_wait;
    std::string probe_url;
};
[[nodiscard]] WindowTestSettings window_test_settings();

// The built-in page's settings: the app's name and icon, and what a test build asks.
[[nodiscard]] PageRecovery::Settings recovery_settings(
    std::string app_name, std::string icon_png,
    const WindowTestSettings& test = window_test_settings());

// The person's Downloads folder, made again if they removed it; nullopt when the system names
// none or it can't be made.
[[nodiscard]] std::optional<std::filesystem::path> downloads_folder();

// Whether the page at `page_url` may show notifications: the app's own pages only.
[[nodiscard]] bool may_notify(std::string_view page_url,
                              const std::vector<std::string>& own_origins);

class WindowCore {
  public:
    enum class Document { App, BuiltIn, EngineError };

    struct Setup {
        Window& window;  // what BackendEvents hears the events of
        BackendEvents& events;
        // Makes the UI thread call run_tasks() soon; any thread, never inline.
        UiQueue::Wake wake;
        PageRecovery::Settings recovery;
        std::vector<std::string> own_origins;
        // Hands an http, https or mailto address to the system's default handler.
        std::function<void(const std::string& url)> open_externally;
        browser::NameRules download_names = browser::kNativeNameRules;
    };

    // Called on the UI thread. The platform, window and events outlive the core.
    WindowCore(WindowPlatform& platform, Setup setup);
    ~WindowCore();
    WindowCore(const WindowCore&) = delete;
    WindowCore& operator=(const WindowCore&) = delete;

    // ---- the queue and the page's calls ----
    [[nodiscard]] const std::shared_ptr<UiQueue>& queue() const { return queue_; }
    void run_tasks() { queue_->run(); }
    // A page call as the engine delivered it; `page_url` is the engine's word for the sender
    // (empty: any other page). Replies go to the document that was current when it came.
    Received page_message(std::string_view text, std::string page_url, SendReply send);
    // Any thread: `script` runs in the document current now, never in the next one.
    void eval(std::string script);

    // ---- what the engine asks ----
    [[nodiscard]] NavigationPolicy& navigation() { return *navigation_; }
    [[nodiscard]] DownloadSession& downloads() { return downloads_; }

    // ---- loads ----
    // The shell's own load of `address` (the start address, a reload the shell decided on).
    void load(const std::string& address);
    // The engine started a load of the top frame (the shell's or anyone's).
    void load_started();
    // A load of `url` in the top frame failed without an HTTP response. True: the built-in
    // page shows in its place, and the engine's own handling is to be skipped.
    bool load_failed(std::string_view url, LoadFailure failure, bool network_available);
    // A document committed in the top frame.
    void document_committed(Document document);
    // A load of the top frame ended (committed or not).
    void load_ended();
    // Whether a load of the top frame is under way, from the shell's ask (or the engine's
    // start) to its end: a new one would cut it short.
    [[nodiscard]] bool loading() const { return asked_ || started_; }
    // The system's word on the network.
    void network_changed(bool available);
    // The page's process ended without the shell asking; `url` was the page's address.
    void process_gone(std::string_view url);
    void timer_due(WindowPlatform::Timer timer);
    // The page asked for the engine's developer tools; they stay until the next document.
    void devtools_asked();

    // ---- the frame ----
    // The frame's geometry as it stands is known, not reported (a window placed before it
    // shows).
    void geometry_known();
    // The frame's position or size may have changed, or its state did: what changed is told
    // (Moved first, then Resized; a state change alone as a resize to the same size).
    void geometry_changed(bool state_changed);

    // ---- the window's end ----
    // A close the person or another program asked for: the events the close queued go to the
    // page, and the window goes once the page has run them, or after a wait. True: the window
    // may go at once.
    bool close_requested();
    // The frame's events go to the host; on its destruction the queue closes, running
    // downloads end and the platform lets go of the engine first.
    void frame_event(const WindowEvent& event);

    [[nodiscard]] bool built_in_page_showing() const { return recovery_.showing(); }

  private:
    void show(const PageRecovery::Show& page);
    void retry(const std::optional<std::string>& address);
    void close_now();

    WindowPlatform& platform_;
    Window& window_;
    BackendEvents& events_;
    std::shared_ptr<UiQueue> queue_;
    PageChannel channel_;
    TitleKeeper titles_;
    // Shared with its queued work, which holds copies of what it calls, not the policy.
    std::shared_ptr<NavigationPolicy> navigation_;
    DownloadSession downloads_;
    PageRecovery recovery_;
    PageRecovery::Ticket retry_ticket_ = 0;
    GeometryTracker geometry_;
    bool devtools_ = false;
    bool asked_ = false;    // the shell asked for a load the engine hasn't started yet
    bool started_ = false;  // the engine's load of the top frame runs
    bool closing_ = false;
    bool destroyed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quarnel::host::core
