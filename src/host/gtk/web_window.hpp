#pragma once
// A host window on GTK: one WebKit web view in a frame of its own.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/backend.hpp"
#include "host/core/framed_window.hpp"
#include "host/core/window_core.hpp"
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

class WebWindow final : public core::FramedWindow<Frame>,
                        public std::enable_shared_from_this<WebWindow> {
  public:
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

  private:
    WebWindow(std::string label, BackendEvents& events, std::string extra_ca_file);
    FrameHooks frame_hooks();
    void connect_signals(WebKitUserContentManager* manager);
    void handle_page_message(JSCValue* value, WebKitScriptMessageReply* reply);
    bool handle_tls_error(const char* failing_uri, GTlsCertificate* certificate);
    void release_view();

    std::string label_;
    BackendEvents& events_;
    std::string extra_ca_file_;
    // A child of the frame's window; nulled when GTK destroys the window.
    WebKitWebView* view_ = nullptr;
    // The frame's window while the browser behaviour is attached to it.
    GtkWindow* behaviour_window_ = nullptr;

    // The window core and what it asks of this window. Its queue closes when GTK destroys
    // the window, so no task runs on a window that is gone.
    class CorePlatform;
    std::unique_ptr<CorePlatform> core_platform_;
    std::unique_ptr<core::WindowCore> core_;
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
