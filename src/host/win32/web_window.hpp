#pragma once
// A Win32 window filled by one WebView2 controller.
#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "WebView2.h"
#include "host/backend.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/window.hpp"

namespace quarnel::host::win32 {

struct WebSetup {
    ICoreWebView2Environment* environment;
    const wchar_t* window_class;
    // PEM authority trusted for TLS errors; empty in release builds.
    std::filesystem::path extra_ca_file;
};

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
  public:
    // Registers the class every web window is made from; `small`/`big` may be null.
    static bool register_class(const wchar_t* name, HICON small, HICON big);

    // Returns once the web view is ready and navigating, with the window shown.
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

  private:
    // Work handed to the UI thread from any thread, run in order; dropped once the window is
    // gone. Shared with responders and eval callers that may outlive the window.
    class TaskQueue {
      public:
        using Task = std::function<void(WebWindow&)>;
        explicit TaskQueue(HWND hwnd) : hwnd_(hwnd) {}
        void push(Task task);
        std::deque<Task> take();
        void close();

      private:
        std::mutex mutex_;
        HWND hwnd_;
        std::deque<Task> tasks_;
        bool posted_ = false;
        bool closed_ = false;
    };

    WebWindow(const WindowSettings& settings, BackendEvents& events, std::filesystem::path ca);
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    Expected<void, std::string> attach_web_view(ICoreWebView2Environment* environment,
                                                const WindowSettings& settings);
    Expected<void, std::string> add_document_scripts(const WindowSettings& settings);
    void connect_events();
    void handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    void handle_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
    void post_reply(std::int64_t id, bool ok, const std::string& text);
    void run_tasks();
    void fit_web_view();
    void report_geometry();
    void handle_destroy();
    DWORD frame_style() const;
    void apply_frame_style();
    UINT dpi() const;

    std::string label_;
    BackendEvents& events_;
    std::filesystem::path extra_ca_file_;
    std::optional<std::pair<double, double>> min_inner_size_;
    bool resizable_ = true;
    bool decorated_ = true;
    bool fullscreen_ = false;
    WINDOWPLACEMENT placement_before_fullscreen_{};
    // Geometry events wait until the window is complete, as on other systems.
    bool reporting_ = false;
    Size last_size_{};
    Position last_position_{};

    HWND hwnd_ = nullptr;  // null once the system destroyed the window
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> web_view_;
    std::shared_ptr<TaskQueue> queue_;
};

}  // namespace quarnel::host::win32
