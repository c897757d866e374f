#pragma once
// A host window on GTK: one WebKit web view in a frame of its own.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/backend.hpp"
#include "host/core/page_channel.hpp"
#include "host/core/ui_queue.hpp"
#include "host/gtk/find_bar.hpp"
#include "host/gtk/frame.hpp"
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

    std::string title() const override { return frame_->title(); }
    std::string current_url() const override;
    Size inner_size() const override { return frame_->inner_size(); }
    Position outer_position() const override { return frame_->outer_position(); }
    double scale_factor() const override { return frame_->scale_factor(); }
    bool is_maximized() const override { return frame_->is_maximized(); }
    bool is_minimized() const override { return frame_->is_minimized(); }
    bool is_visible() const override { return frame_->is_visible(); }
    bool is_decorated() const override { return frame_->is_decorated(); }
    bool is_fullscreen() const override { return frame_->is_fullscreen(); }
    std::vector<Monitor> monitors() const override { return frame_->monitors(); }
    void set_inner_size(Size physical) override { frame_->set_inner_size(physical); }
    void set_outer_position(Position physical) override { frame_->set_outer_position(physical); }
    void set_decorations(bool decorated) override { frame_->set_decorations(decorated); }
    void maximize() override { frame_->maximize(); }
    void set_fullscreen(bool fullscreen) override { frame_->set_fullscreen(fullscreen); }
    void show_and_focus() override { frame_->show_and_focus(); }
    void close() override { frame_->close(); }

    Position inner_position() const override { return frame_->inner_position(); }
    Size outer_size() const override { return frame_->outer_size(); }
    WindowFlags flags() const override { return frame_->flags(); }
    Theme theme() const override;
    Position cursor_position() const override { return frame_->cursor_position(); }
    void unmaximize() override { frame_->unmaximize(); }
    Rect web_view_bounds() const override;
    void toggle_devtools() override;
    // Menus: web_window_menus.cpp.
    Expected<void, std::string> set_menu_bar(std::shared_ptr<NativeMenu> menu) override;
    std::shared_ptr<NativeMenu> menu_bar() const override;
    Expected<void, std::string> popup_menu(std::shared_ptr<NativeMenu> menu,
                                           std::optional<Position> at) override;

  private:
    WebWindow(std::string label, BackendEvents& events, std::string extra_ca_file);
    FrameHooks frame_hooks();
    void connect_signals(WebKitUserContentManager* manager);
    void handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void handle_commit();
    bool handle_tls_error(const char* failing_uri, GTlsCertificate* certificate);
    void handle_frame_event(const WindowEvent& event);
    // A close the person asked for: the page hears of it first, then the window goes. False
    // when the window goes later.
    bool close_after_page_heard();

    std::string label_;
    BackendEvents& events_;
    std::string extra_ca_file_;
    std::unique_ptr<Frame> frame_;
    // A child of the frame's window; nulled when GTK destroys the window.
    WebKitWebView* view_ = nullptr;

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
