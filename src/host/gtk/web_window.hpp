#pragma once
// A GTK window holding one WebKit web view.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/backend.hpp"
#include "host/core/geometry_tracker.hpp"
#include "host/core/page_channel.hpp"
#include "host/core/ui_queue.hpp"
#include "host/gtk/find_bar.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/menu_view.hpp"
#include "host/gtk/recovery_view.hpp"
#include "host/window.hpp"

namespace quarnel::host::gtk {

struct WebSetup {
    WebKitWebContext* context;
    std::string extra_ca_file;
    std::vector<std::string> own_origins;
    std::string icon_png;  // the app's icon for the built-in page; empty: the window's
};

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
  public:
    static Expected<std::shared_ptr<WebWindow>, std::string> create(const WindowSettings& settings,
                                                                    const WebSetup& web,
                                                                    BackendEvents& events);
    ~WebWindow() override;

    const std::string& label() const override { return label_; }
    void eval(std::string script) override;

    std::string title() const override;
    std::string current_url() const override;
    Size inner_size() const override;
    Position outer_position() const override;
    double scale_factor() const override;
    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_visible() const override;
    bool is_decorated() const override;
    bool is_fullscreen() const override;
    std::vector<Monitor> monitors() const override;
    void set_inner_size(Size physical) override;
    void set_outer_position(Position physical) override;
    void set_decorations(bool decorated) override;
    void maximize() override;
    void set_fullscreen(bool fullscreen) override;
    void show_and_focus() override;
    void close() override;

    Position inner_position() const override;
    Size outer_size() const override;
    WindowFlags flags() const override;
    Theme theme() const override;
    Position cursor_position() const override;
    void unmaximize() override;
    Rect web_view_bounds() const override;
    void toggle_devtools() override;
    // Menus: web_window_menus.cpp.
    Expected<void, std::string> set_menu_bar(std::shared_ptr<NativeMenu> menu) override;
    std::shared_ptr<NativeMenu> menu_bar() const override;
    Expected<void, std::string> popup_menu(std::shared_ptr<NativeMenu> menu,
                                           std::optional<Position> at) override;

  private:
    WebWindow(std::string label, BackendEvents& events, std::string extra_ca_file);
    void connect_signals(WebKitUserContentManager* manager);
    void handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_commit();
    bool handle_tls_error(const char* failing_uri, GTlsCertificate* certificate);
    void schedule_geometry_report(bool state_changed);
    void handle_configure();
    void handle_destroy();
    // A close the person asked for: the page hears of it first, then the window goes.
    void close_after_page_heard();
    void destroy_window();

    std::string label_;
    BackendEvents& events_;
    std::string extra_ca_file_;
    // Owned by GTK's list of toplevels; nulled when GTK destroys the window.
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GdkWindowState state_ = GdkWindowState(0);
    bool mapped_ = false;
    bool closing_ = false;
    bool geometry_report_scheduled_ = false;
    bool geometry_state_changed_ = false;
    core::GeometryTracker geometry_;

    // Closed when GTK destroys the window, so no task runs on a window that is gone.
    std::shared_ptr<core::UiQueue> queue_;
    std::unique_ptr<core::PageChannel> channel_;
    // The origin and address the last page message came with and the page URL judged from them:
    // a page makes its calls from one address, which needn't be parsed again for each.
    std::string last_origin_;
    std::string last_href_;
    std::string last_page_url_;  // calling_page_url(last_origin_, last_href_)

    // Menus: the bar sits in a vertical box above the web view, made when the first bar comes.
    MenuView::RunAction menu_actions();
    GtkBox* content_box();
    GtkBox* box_ = nullptr;  // owned by the window
    GObjectPtr<GtkAccelGroup> accelerators_;
    std::unique_ptr<MenuView> menu_bar_;
    std::unique_ptr<MenuView> popup_;

    // Browser keys and the find bar: web_window_keys.cpp. The bar sits above the web view.
    bool handle_key(GdkEventKey* event);
    bool handle_button(const GdkEventButton* event);
    FindBar* find_bar();
    std::unique_ptr<FindBar> find_bar_;
    // The built-in page, a dead web process, a page that stopped answering.
    std::unique_ptr<RecoveryView> recovery_;
};

}  // namespace quarnel::host::gtk
