// The host's backend on Win32 and the Microsoft Edge WebView2 runtime.
// windows.h comes before the other system headers.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include <atomic>
#include <filesystem>
#include <optional>

#include "host/backend.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/completion.hpp"
#include "host/win32/frame.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/icon.hpp"
#include "host/win32/message_pump.hpp"
#include "host/win32/missing_runtime.hpp"
#include "host/win32/utf16.hpp"
#include "host/win32/web_window.hpp"
#include "host/win32/webview2_loader.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf16_win.hpp"

namespace quarnel::host {

namespace win32 {
namespace {

constexpr const wchar_t* kWindowClass = L"QuarnelWebWindow";
// The executable's icon group, the same artwork as the default window icon.
constexpr WORD kAppIconId = 32512;

// Sizes and positions are physical pixels, per monitor. Set in code: the manifest keeps to
// the common-controls dependency. Resolved at run time, as older systems lack the call.
void become_per_monitor_dpi_aware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    auto set_context =
        platform::system_procedure<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext");
    if (set_context) set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// Pairs CoInitializeEx with CoUninitialize. A thread already in this mode gets S_FALSE, which
// counts as success and must be balanced too; a thread in another mode gets a failure, and then
// there is nothing to undo. Create and destroy it on the same thread, since COM counts
// initialisations per thread.
class ComApartment {
  public:
    ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (initialized_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool initialized() const { return initialized_; }

  private:
    bool initialized_;
};

// Keeps what the windows share: the loader, the COM apartment, the browser environment and the
// window class. init() has to succeed first, because create_window() passes on environment_ and
// the settings saved there; run_loop() then pumps messages until quit() posts WM_QUIT. init(),
// run_loop() and destruction belong to one thread.
class Win32Backend final : public Backend {
  public:
    ~Win32Backend() override {
        // The environment is released while its apartment and loader still exist. The class is
        // unregistered in the body, before the members go, because it was registered with
        // small_icon_'s handle.
        environment_.reset();
        if (class_registered_) UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    }

    Expected<void, std::string> init(const ApplicationDescription& description) override {
        // quit() compares against this id, so init() must run on the thread that will run the
        // loop.
        ui_thread_ = GetCurrentThreadId();
        // DPI awareness has to be settled before the process makes its first window.
        become_per_monitor_dpi_aware();
        // Made here and not with the object, so that COM is initialised on the thread that calls
        // init().
        apartment_.emplace();
        if (!apartment_->initialized()) {
            return unexpected(std::string("cannot initialise COM on the main thread"));
        }

        // Checked before anything is written: without a runtime the shell leaves no trace.
        auto loader = load_webview2();
        if (!loader) {
            return unexpected(loader.error().text);
        }
        loader_ = std::move(*loader);

        small_icon_ = icon_from(description.default_window_icon);
        // LR_SHARED leaves this icon to the system, so it stays a plain handle and must not be
        // destroyed, unlike the one small_icon_ owns.
        HICON big_icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId), IMAGE_ICON,
                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
        if (!Frame::register_class(kWindowClass, small_icon_.get(), big_icon)) {
            return unexpected("cannot register the window class: " +
                              hresult_text(HRESULT_FROM_WIN32(GetLastError())));
        }
        // Set only after success, so the destructor doesn't unregister a class that init() failed
        // to register.
        class_registered_ = true;

        // Cookies and storage persist per user and machine, beside the application's other
        // local data.
        auto local = platform::known_folder(platform::KnownFolder::local_data);
        if (!local) return unexpected(std::string("cannot find the local application-data folder"));
        // The identifier `demo.app` gives `demo.app\webview` under the local-data folder.
        auto data_folder = *local / to_utf16(description.config.identifier) / L"webview";
        extra_ca_file_ = std::filesystem::path(to_utf16(description.config.extra_ca_file));
        own_origins_ = description.config.own_origins;
        app_name_ = description.config.product_name;
        icon_png_ = description.icon_png;
        return create_environment(data_folder);
    }

    Expected<std::shared_ptr<Window>, std::string> create_window(const WindowSettings& settings,
                                                                 BackendEvents& events) override {
        auto window = WebWindow::create(settings,
                                        WebSetup{environment_.get(), kWindowClass, extra_ca_file_,
                                                 own_origins_, app_name_, icon_png_},
                                        events);
        if (!window) return unexpected(window.error());
        return std::shared_ptr<Window>(*window);
    }

    int run_loop(const std::function<void()>& on_ready) override {
        on_ready();
        // A quit asked for inside on_ready is already queued as WM_QUIT.
        MSG message;
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; a plain non-zero test would keep
        // looping on the error.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return exit_code_;
    }

    void quit(int exit_code) override {
        // Stored before the post, as run_loop() returns this value and not the one in the message.
        // Atomic because another thread may write it.
        exit_code_ = exit_code;
        if (GetCurrentThreadId() == ui_thread_) {
            PostQuitMessage(exit_code);
        } else {
            // PostQuitMessage reaches only the calling thread's queue, so another thread addresses
            // the loop's thread by id.
            PostThreadMessageW(ui_thread_, WM_QUIT, static_cast<WPARAM>(exit_code), 0);
        }
    }

  private:
    Expected<void, std::string> create_environment(const std::filesystem::path& data_folder) {
        auto created = await_completion<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                        ICoreWebView2Environment>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, [&](auto* handler) {
                // The first null selects the installed runtime and not a bundled browser folder;
                // the second takes the default options.
                return loader_.create_environment(nullptr, data_folder.c_str(), nullptr, handler);
            });
        if (created.end == AwaitEnd::Quit)
            return unexpected(std::string("the application quit while the web engine started"));
        if (created.end != AwaitEnd::Answered)
            return unexpected(std::string("the WebView2 runtime did not start in time"));
        // Tested before the general failure, so that a runtime that vanished after load_webview2()
        // checked for it still gives the missing-runtime message and not an HRESULT.
        if (means_runtime_missing(created.hr))
            return unexpected(std::string(kMissingRuntimeMessage));
        // Success without an object counts as a failure too, so environment_ is set whenever
        // init() succeeds.
        if (FAILED(created.hr) || !created.value)
            return unexpected("cannot start the WebView2 runtime: " + hresult_text(created.hr));
        environment_ = std::move(created.value);
        return {};
    }

    // Declared first so that it goes last: the loader outlives every WebView2 object.
    WebView2Loader loader_;
    std::optional<ComApartment> apartment_;
    ComPtr<ICoreWebView2Environment> environment_;
    IconPtr small_icon_;
    bool class_registered_ = false;
    std::filesystem::path extra_ca_file_;
    std::vector<std::string> own_origins_;
    std::string app_name_;
    std::string icon_png_;
    DWORD ui_thread_ = 0;
    std::atomic<int> exit_code_{0};
};

}  // namespace
}  // namespace win32

std::unique_ptr<Backend> make_default_backend() { return std::make_unique<win32::Win32Backend>(); }

}  // namespace quarnel::host
