#include "host/win32/browser_behaviour.hpp"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "host/browser/download_file.hpp"
#include "host/browser/download_name.hpp"
#include "host/browser/link_target.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

namespace {

using browser::LinkTarget;

// The person's default browser (or mail program for mailto:).
void open_externally(const std::string& address) {
    std::wstring wide = to_utf16(address);
    ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<std::filesystem::path> download_folder() {
    wchar_t* raw = nullptr;
    HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &raw);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && raw) folder = std::filesystem::path(raw);
    ::CoTaskMemFree(raw);
    return folder;
}

std::string window_title(HWND hwnd) {
    int length = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), length + 1)));
    return to_utf8(text);
}

// Shared by the event handlers; WebView2 drops them (and this) when the view closes.
class Behaviour {
  public:
    Behaviour(HWND frame, std::vector<std::string> own_origins)
        : frame_(frame), own_origins_(std::move(own_origins)) {}

    LinkTarget classify(const std::optional<std::string>& address) const {
        return address ? browser::classify_link(*address, own_origins_) : LinkTarget::Refused;
    }

    // Progress of the download that moved last, over the title from before the first.
    void show_progress(const std::string& name, int percent) {
        if (!::IsWindow(frame_)) return;
        if (running_++ == 0) title_before_ = window_title(frame_);
        update_progress(name, percent);
    }
    void update_progress(const std::string& name, int percent) {
        if (!::IsWindow(frame_) || running_ == 0) return;
        title_shown_ = browser::download_title(title_before_, name, percent);
        ::SetWindowTextW(frame_, to_utf16(title_shown_).c_str());
    }
    // Unless someone else has set a title meanwhile: theirs stays.
    void download_ended() {
        if (running_ == 0 || --running_ > 0 || !::IsWindow(frame_)) return;
        if (window_title(frame_) == title_shown_) {
            ::SetWindowTextW(frame_, to_utf16(title_before_).c_str());
        }
    }

  private:
    HWND frame_;
    std::vector<std::string> own_origins_;
    int running_ = 0;
    std::string title_before_;
    std::string title_shown_;
};

HRESULT new_window_requested(Behaviour& behaviour, ICoreWebView2* view,
                             ICoreWebView2NewWindowRequestedEventArgs* args) {
    // The shell has one window: the app's own pages replace the current one, the rest leave
    // for the browser or go nowhere.
    args->put_Handled(TRUE);
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    switch (behaviour.classify(address)) {
        case LinkTarget::Shell:
            view->Navigate(to_utf16(*address).c_str());
            break;
        case LinkTarget::External:
            open_externally(*address);
            break;
        case LinkTarget::Page:
        case LinkTarget::Refused:
            break;
    }
    return S_OK;
}

// A link the person follows out of the app opens in the browser and the shell stays on the
// app. Navigations a script or a redirect makes (a sign-in round trip, say) stay in place.
HRESULT navigation_starting(Behaviour& behaviour, ICoreWebView2NavigationStartingEventArgs* args) {
    BOOL by_user = FALSE, redirected = FALSE;
    if (FAILED(args->get_IsUserInitiated(&by_user)) || !by_user) return S_OK;
    if (FAILED(args->get_IsRedirected(&redirected)) || redirected) return S_OK;
    ComPtr<ICoreWebView2NavigationStartingEventArgs> held =
        ComPtr<ICoreWebView2NavigationStartingEventArgs>::share(args);
    if (auto with_kind = held.query<ICoreWebView2NavigationStartingEventArgs3>(
            IID_ICoreWebView2NavigationStartingEventArgs3)) {
        COREWEBVIEW2_NAVIGATION_KIND kind{};
        if (SUCCEEDED(with_kind->get_NavigationKind(&kind)) &&
            kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT) {
            return S_OK;
        }
    }
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    LinkTarget target = behaviour.classify(address);
    if (target == LinkTarget::Shell || target == LinkTarget::Page) return S_OK;
    args->put_Cancel(TRUE);
    if (target == LinkTarget::External) open_externally(*address);
    return S_OK;
}

HRESULT permission_requested(Behaviour& behaviour,
                             ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind{};
    if (FAILED(args->get_PermissionKind(&kind)) ||
        kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
        return S_OK;
    }
    // The address is the requesting frame's, as WebView2 reports it.
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    args->put_State(behaviour.classify(address) == LinkTarget::Shell
                        ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                        : COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
}

int percent_of(ICoreWebView2DownloadOperation* operation) {
    INT64 received = 0, total = 0;
    if (FAILED(operation->get_BytesReceived(&received)) ||
        FAILED(operation->get_TotalBytesToReceive(&total)) || total <= 0) {
        return 0;
    }
    return static_cast<int>(received * 100 / total);
}

HRESULT download_starting(const std::shared_ptr<Behaviour>& behaviour,
                          ICoreWebView2DownloadStartingEventArgs* args) {
    // Our progress is in the title bar; WebView2's own download flyout stays shut.
    args->put_Handled(TRUE);
    ComPtr<ICoreWebView2DownloadOperation> operation;
    auto suggested = read_co_string([&](LPWSTR* out) { return args->get_ResultFilePath(out); });
    auto folder = download_folder();
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation || !suggested ||
        !folder) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // WebView2 proposes a path in its default folder; only the name is taken from it.
    auto proposed = std::filesystem::path(to_utf16(*suggested)).filename().u8string();
    auto file = browser::DownloadFile::begin(*folder, std::string(proposed.begin(), proposed.end()),
                                             browser::NameRules::Windows);
    if (!file) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // The partial file is ours already; WebView2 writes over it.
    auto partial = file->partial_path().wstring();
    if (FAILED(args->put_ResultFilePath(partial.c_str()))) {
        file->discard();
        args->put_Cancel(TRUE);
        return S_OK;
    }
    behaviour->show_progress(file->name(), 0);

    // WebView2 may report an end more than once (an interrupted download can resume).
    struct Running {
        browser::DownloadFile file;
        bool ended = false;
    };
    auto running = std::make_shared<Running>(Running{std::move(*file)});
    EventRegistrationToken token{};
    std::weak_ptr<Behaviour> weak = behaviour;
    operation->add_BytesReceivedChanged(
        make_handler<ICoreWebView2BytesReceivedChangedEventHandler>(
            IID_ICoreWebView2BytesReceivedChangedEventHandler,
            [weak, running](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                if (auto self = weak.lock(); self && !running->ended)
                    self->update_progress(running->file.name(), percent_of(sender));
                return S_OK;
            })
            .get(),
        &token);
    operation->add_StateChanged(
        make_handler<ICoreWebView2StateChangedEventHandler>(
            IID_ICoreWebView2StateChangedEventHandler,
            [weak, running](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                COREWEBVIEW2_DOWNLOAD_STATE state{};
                if (running->ended || FAILED(sender->get_State(&state)) ||
                    state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
                    return S_OK;
                }
                running->ended = true;
                if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                    // A file that can't take its name stays partial rather than replace another.
                    (void)running->file.complete();
                } else {
                    sender->Cancel();  // an interrupted download is not resumed into our file
                    running->file.discard();
                }
                if (auto self = weak.lock()) self->download_ended();
                return S_OK;
            })
            .get(),
        &token);
    return S_OK;
}

}  // namespace

Expected<void, std::string> attach_browser_behaviour(HWND frame, ICoreWebView2* view,
                                                     std::vector<std::string> own_origins) {
    auto behaviour = std::make_shared<Behaviour>(frame, std::move(own_origins));
    EventRegistrationToken token{};

    HRESULT hr = view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [behaviour](ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return new_window_requested(*behaviour, sender, args);
            })
            .get(),
        &token);
    if (FAILED(hr)) return unexpected("cannot watch new-window requests: " + hresult_text(hr));

    hr = view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [behaviour](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return navigation_starting(*behaviour, args);
            })
            .get(),
        &token);
    if (FAILED(hr)) return unexpected("cannot watch navigations: " + hresult_text(hr));

    hr = view->add_PermissionRequested(
        make_handler<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [behaviour](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                return permission_requested(*behaviour, args);
            })
            .get(),
        &token);
    if (FAILED(hr)) return unexpected("cannot answer permission requests: " + hresult_text(hr));

    // Runtimes without the event keep their own download handling.
    ComPtr<ICoreWebView2> held = ComPtr<ICoreWebView2>::share(view);
    if (auto with_downloads = held.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        with_downloads->add_DownloadStarting(
            make_handler<ICoreWebView2DownloadStartingEventHandler>(
                IID_ICoreWebView2DownloadStartingEventHandler,
                [behaviour](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    return download_starting(behaviour, args);
                })
                .get(),
            &token);
    }

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
        settings->put_IsZoomControlEnabled(TRUE);
    }
    return {};
}

}  // namespace quarnel::host::win32
