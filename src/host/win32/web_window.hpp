#pragma once
// A Win32 frame filled by one WebView2 controller. What doesn't depend on WebView2 (the task
// queue with its page generations, page calls, navigation decisions, downloads) is the host's
// window core; this class turns WebView2's events into calls on it.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "host/backend.hpp"
#include "host/core/framed_window.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/win32/frame.hpp"
#include "host/win32/hang_bar.hpp"
#include "host/win32/menu_view.hpp"
#include "host/core/window_core.hpp"
#include "host/win32/page_recovery_win.hpp"
#include "host/window.hpp"

namespace quarnel::host::win32 {

// What the top document posts first when its origin is opaque. Not a page call: those start
// with a number.
inline constexpr std::string_view kOpaqueDocumentNotice = "opaque-document";
// "document-key <window key> <document key>": the first message of a document the internals
// serve.
inline constexpr std::string_view kDocumentKeyNotice = "document-key ";

struct WebSetup {
    ICoreWebView2Environment* environment;
    const wchar_t* window_class;
    // PEM authority trusted for TLS errors; empty in release builds.
    std::filesystem::path extra_ca_file;
    std::vector<std::string> own_origins;
    // For the built-in page shown when the app can't be reached.
    std::string app_name;
    std::string icon_png;
};

class BrowserBehaviour;

class WebWindow final : public core::FramedWindow<Frame>,
                        public std::enable_shared_from_this<WebWindow> {
  public:
    // Returns once the web view is ready and navigating. The window is still hidden: the host
    // shows it once its plug-ins have placed it.
    static Expected<std::shared_ptr<WebWindow>, std::string> create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events);
    ~WebWindow() override;

    const std::string& label() const override { return label_; }
    void eval(std::string script) override;

    std::string current_url() const override;
    Theme theme() const override;
    Rect web_view_bounds() const override;
    void toggle_devtools() override;
    // Menus: web_window_menus.cpp.
    Expected<void, std::string> set_menu_bar(std::shared_ptr<NativeMenu> menu) override;
    std::shared_ptr<NativeMenu> menu_bar() const override;
    Expected<void, std::string> popup_menu(std::shared_ptr<NativeMenu> menu,
                                           std::optional<Position> at) override;
    Expected<void, std::string> popup_menu_on_screen(std::shared_ptr<NativeMenu> menu,
                                                     Position screen) override;

  private:
    WebWindow(std::string label, BackendEvents& events, std::filesystem::path ca,
              std::vector<std::string> own_origins);
    FrameHooks frame_hooks();
    Expected<void, std::string> attach_web_view(ICoreWebView2Environment* environment,
                                                const WindowSettings& settings);
    Expected<void, std::string> add_document_script(const WindowSettings& settings);
    Expected<void, std::string> connect_events();
    bool navigate_own(const std::string& address);
    void set_devtools_enabled(bool enabled);

    // ---- documents: web_window_documents.cpp ----
    void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    void content_loading(bool error_page);
    void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    void load_failed(std::uint64_t id, bool success,
                     ICoreWebView2NavigationCompletedEventArgs* args);
    void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    // Scripts and replies meant for the current document. Between the start of a navigation
    // and its commit WebView2 runs scripts in the next document and drops posted messages, so
    // they wait here: they go to the document if it stays, and are dropped if it is replaced.
    void to_document(std::function<void()> send);
    void handle_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);

    void fit_web_view();
    void release_web_view();

    std::string label_;
    BackendEvents& events_;
    std::filesystem::path extra_ca_file_;
    std::vector<std::string> own_origins_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    std::shared_ptr<BrowserBehaviour> behaviour_;
    // Every handler added, removed again before the controller closes.
    std::vector<std::function<void()>> remove_handlers_;

    // The document that is current, and a navigation that may replace it.
    std::optional<std::uint64_t> pending_navigation_;
    std::vector<std::function<void()>> held_for_document_;
    std::string committed_url_;
    // The key only the document script knows, and the current document's own (none: no call
    // of it is the app's).
    std::string window_key_;
    std::optional<std::string> document_key_;
    bool awaiting_key_ = false;  // the current document's first word is still to come
    // The top-level navigation under way: its id and address.
    std::optional<std::pair<std::uint64_t, std::string>> started_;

    // The window core and what it asks of this window: web_window_documents.cpp.
    class CorePlatform;
    std::unique_ptr<CorePlatform> core_platform_;
    std::unique_ptr<core::WindowCore> core_;
    std::unique_ptr<NetworkWatch> network_;
    bool built_in_loading_ = false;  // the shell's NavigateToString is under way
    std::string app_name_;
    std::unique_ptr<HangBar> hang_bar_;  // offered while the page doesn't answer
    bool hang_waiting_ = false;          // the person chose Wait; the page hasn't answered since
    void show_hang_bar();
    void hide_hang_bar();
    void wait_for_page();

    // Menus: the bar is the frame's Win32 menu; its accelerators are matched on key presses
    // that WebView2 reports and on those the frame gets itself.
    MenuView::RunAction menu_actions();
    bool menu_key(UINT virtual_key);
    // `screen` null: at the pointer.
    Expected<void, std::string> popup_at(std::shared_ptr<NativeMenu> menu,
                                         std::optional<POINT> screen);
    Expected<void, std::string> watch_accelerator_keys();
    std::unique_ptr<MenuView> menu_bar_;
};

class WebWindow::CorePlatform final : public core::WindowPlatform {
  public:
    explicit CorePlatform(WebWindow& window) : window_(window) {}
    std::string title() const override;
    void set_title(const std::string& title) override;
    bool load(const std::string& address) override { return window_.navigate_own(address); }
    bool show_built_in(const core::PageRecovery::Show& page) override;
    void start_timer(Timer timer, std::chrono::milliseconds wait) override;
    void stop_timer(Timer timer) override;
    void set_devtools_enabled(bool enabled) override { window_.set_devtools_enabled(enabled); }
    void run_script(const std::string& script) override;
    bool after_page_scripts(std::function<void()> done) override;
    void destroy() override;
    void release() override;

  private:
    WebWindow& window_;
};

}  // namespace quarnel::host::win32
