/*
 * Connects the events of a WebView2 view to the window core's navigation policy and download
 * session. attach_browser_behaviour creates one BrowserBehaviour and registers handlers that hold
 * it weakly, so the returned pointer decides how long it acts. Frame navigations are recorded as
 * they start, and a later download of the same address uses up its record to learn whether a frame
 * and a gesture were behind it. An accepted download is known to the session by an id, which the
 * operation's progress and state handlers carry.
 */
#include "host/win32/browser_behaviour.hpp"

#include <shellapi.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "host/browser/link_target.hpp"
#include "host/core/download_session.hpp"
#include "host/core/window_core.hpp"
#include "host/win32/com_handler.hpp"
#include "host/win32/com_ptr.hpp"
#include "host/win32/hresult.hpp"
#include "host/win32/utf16.hpp"

namespace quarnel::host::win32 {

// The shell picks the program registered for the address. Its result is dropped, so a failure to
// open goes unnoticed by the caller.
void open_externally(const std::string& address) {
    std::wstring wide = to_utf16(address);
    ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Holds references into the window core and one piece of state of its own, the recent frame
// navigations that link two separate events.
class BrowserBehaviour {
  public:
    BrowserBehaviour(core::WindowCore& core, std::vector<std::string> own_origins)
        : navigation_(core.navigation()),
          own_origins_(std::move(own_origins)),
          downloads_(core.downloads()) {}

    HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
    // `self` is the shared pointer to this same object; the handlers set on the download operation
    // need it to make their weak one.
    HRESULT download_starting(const std::shared_ptr<BrowserBehaviour>& self, ICoreWebView2* view,
                              ICoreWebView2DownloadStartingEventArgs* args);
    HRESULT frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);

  private:
    // WebView2 doesn't say which frame a download came from: a download of an address a child
    // frame was just sent to is that frame's, and needs a person's gesture there. The latest
    // few are kept, newest last.
    struct FrameNavigation {
        std::string url;
        bool user_initiated = false;
    };
    // When 32 records are held, the next navigation pushes out the oldest, so a page that keeps
    // navigating its frames can't make the list grow without end.
    static constexpr std::size_t kFrameNavigationsKept = 32;
    std::deque<FrameNavigation> frame_navigations_;
    std::optional<FrameNavigation> take_frame_navigation(const std::string& url);

    void download_state(core::DownloadId id, ICoreWebView2DownloadOperation* operation);

    // The window core's, which outlives this.
    core::NavigationPolicy& navigation_;
    // Read when a frame asks to show notifications.
    std::vector<std::string> own_origins_;
    core::DownloadSession& downloads_;
};

// The shell has one window: the engine's own window is always declined, and the policy says
// what happens instead (queued, never inside this handler).
HRESULT BrowserBehaviour::new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Set before anything that can fail, so the early return below still keeps the engine from
    // opening its window.
    args->put_Handled(TRUE);
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    BOOL by_user = FALSE;
    // A request whose address or gesture can't be read is dropped without asking the policy. S_OK
    // is returned because the event itself has been dealt with.
    if (!address || FAILED(args->get_IsUserInitiated(&by_user))) return S_OK;
    (void)navigation_.new_window(
        core::NewWindowRequest{.url = *address, .user_initiated = by_user != FALSE});
    return S_OK;
}

HRESULT BrowserBehaviour::permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
    // Decisions are made again each run, never remembered in the profile.
    ComPtr<ICoreWebView2PermissionRequestedEventArgs> held =
        ComPtr<ICoreWebView2PermissionRequestedEventArgs>::share(args);
    // The profile switch is on a later version of the arguments interface. On a runtime without it
    // the query gives nothing and the step is skipped.
    if (auto with_profile = held.query<ICoreWebView2PermissionRequestedEventArgs3>(
            IID_ICoreWebView2PermissionRequestedEventArgs3)) {
        with_profile->put_SavesInProfile(FALSE);
    }
    COREWEBVIEW2_PERMISSION_KIND kind{};
    // Other permissions return with their state untouched, which leaves them to WebView2's default
    // handling.
    if (FAILED(args->get_PermissionKind(&kind)) ||
        kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
        return S_OK;
    }
    // The address is the requesting frame's, as WebView2 reports it.
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    // An address that can't be read counts as foreign, so the request is denied.
    bool own = address && core::may_notify(*address, own_origins_);
    args->put_State(own ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
    return S_OK;
}

// Custom schemes get no prompt and start no program; mailto: from a person's click goes to
// the mail program as a link would.
HRESULT BrowserBehaviour::external_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    // Cancelled before the address is read, so a failed read can't let the launch through.
    args->put_Cancel(TRUE);
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    BOOL by_user = FALSE;
    // The policy's answer below is discarded because the engine's own launch is already off. The
    // call is made for what the policy does with the address, not for its verdict.
    if (!address || FAILED(args->get_IsUserInitiated(&by_user))) return S_OK;
    (void)navigation_.allow_navigation(
        core::NavigationRequest{.url = *address, .user_initiated = by_user != FALSE});
    return S_OK;
}

// Only takes a note for download_starting and lets the navigation go on. An event with an
// unreadable address or gesture leaves no record.
HRESULT BrowserBehaviour::frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    auto address = read_co_string([&](LPWSTR* out) { return args->get_Uri(out); });
    BOOL by_user = FALSE;
    if (!address || FAILED(args->get_IsUserInitiated(&by_user))) return S_OK;
    // Dropping one before adding one keeps the list at 32 records or fewer.
    if (frame_navigations_.size() == kFrameNavigationsKept) frame_navigations_.pop_front();
    frame_navigations_.push_back(FrameNavigation{*address, by_user != FALSE});
    return S_OK;
}

std::optional<BrowserBehaviour::FrameNavigation> BrowserBehaviour::take_frame_navigation(
    const std::string& url) {
    // Goes from newest to oldest, so when an address was visited twice the latest gesture decides.
    for (auto it = frame_navigations_.rbegin(); it != frame_navigations_.rend(); ++it) {
        if (it->url != url) continue;
        // Taken out before the erase, which invalidates the iterator. Removing the record means
        // one gesture can't vouch for a second download of the same address.
        FrameNavigation found = std::move(*it);
        // A reverse iterator's base() points one place past its element, so the next one's base()
        // is the element itself. For the newest record, it.base() is end() and
        // std::next(it).base() is the last element.
        frame_navigations_.erase(std::next(it).base());
        return found;
    }
    return std::nullopt;
}

HRESULT BrowserBehaviour::download_starting(const std::shared_ptr<BrowserBehaviour>& self,
                                            ICoreWebView2* view,
                                            ICoreWebView2DownloadStartingEventArgs* args) {
    // Our progress is in the title bar; WebView2's own download flyout stays shut.
    args->put_Handled(TRUE);
    // Without the operation there is nothing to follow or stop later, so the download is refused
    // at once.
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    auto source = read_co_string([&](LPWSTR* out) { return operation->get_Uri(out); });
    // A child frame's download needs a person's gesture in it; any other is the top
    // document's, allowed while the window shows one of the app's pages, so many a page.
    auto frame = source ? take_frame_navigation(*source) : std::nullopt;
    // This is the address of the top document, even when the download came from a child frame.
    auto page = read_co_string([&](LPWSTR* out) { return view->get_Source(out); });
    // A matching record gives main_frame false and that record's gesture; no record gives
    // main_frame true and user_initiated false. The record is already used up here, whatever the
    // policy answers.
    if (!page || !navigation_.allow_download(core::DownloadRequest{
                     .page_url = *page,
                     .main_frame = !frame,
                     .user_initiated = frame && frame->user_initiated})) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // Both the proposed name and the target folder are needed before the session may start, so
    // that a refusal up to here leaves nothing to undo.
    auto suggested = read_co_string([&](LPWSTR* out) { return args->get_ResultFilePath(out); });
    auto folder = core::downloads_folder();
    if (!suggested || !folder) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // WebView2 proposes a path in its default folder; only the name is taken from it.
    auto proposed = std::filesystem::path(to_utf16(*suggested)).filename().u8string();
    // The session gets a callback for cancelling, which captures the operation by value and so
    // keeps it alive as long as the callback exists. An unreadable source address is passed on as
    // empty text.
    auto started = downloads_.begin(*folder, std::string(proposed.begin(), proposed.end()),
                                    {source.value_or(std::string()), *page},
                                    [operation] { operation->Cancel(); });
    if (!started) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    // The partial file is ours already; WebView2 writes over it.
    core::DownloadId id = started->id;
    // The session is already running this download, so a failure now has to be reported to it with
    // fail() as well as cancelled in WebView2.
    if (FAILED(args->put_ResultFilePath(started->partial_path.wstring().c_str()))) {
        downloads_.fail(id);
        args->put_Cancel(TRUE);
        return S_OK;
    }

    // The operation's handlers go with the operation; they hold the behaviour weakly.
    std::weak_ptr<BrowserBehaviour> weak = self;
    // One variable serves both registrations because the tokens are never used to remove a
    // handler.
    EventRegistrationToken token{};
    operation->add_BytesReceivedChanged(
        make_handler<ICoreWebView2BytesReceivedChangedEventHandler>(
            IID_ICoreWebView2BytesReceivedChangedEventHandler,
            [weak, id](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                INT64 received = 0, total = 0;
                // The lock gives a strong hold for the length of the call, so the behaviour can't
                // be destroyed midway. If it has gone, the event is ignored.
                auto behaviour = weak.lock();
                if (!behaviour || FAILED(sender->get_BytesReceived(&received)) ||
                    FAILED(sender->get_TotalBytesToReceive(&total)))
                    return S_OK;
                // WebView2 reports a total of -1 when the size is unknown. Clamping turns that
                // into 0; a bare cast would make it 18446744073709551615.
                behaviour->downloads_.progress(
                    id, static_cast<std::uint64_t>(std::max<INT64>(0, received)),
                    static_cast<std::uint64_t>(std::max<INT64>(0, total)));
                return S_OK;
            })
            .get(),
        &token);
    // Works through `sender` and doesn't capture `operation`: a handler that belongs to the
    // operation and also held it would keep both alive.
    operation->add_StateChanged(make_handler<ICoreWebView2StateChangedEventHandler>(
                                    IID_ICoreWebView2StateChangedEventHandler,
                                    [weak, id](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                                        if (auto behaviour = weak.lock())
                                            behaviour->download_state(id, sender);
                                        return S_OK;
                                    })
                                    .get(),
                                &token);
    return S_OK;
}

// WebView2 may report an end more than once (an interrupted download can resume); the session
// ignores what it no longer runs.
void BrowserBehaviour::download_state(core::DownloadId id,
                                      ICoreWebView2DownloadOperation* operation) {
    COREWEBVIEW2_DOWNLOAD_STATE state{};
    // A state that can't be read is treated like one still in progress, so the session's entry
    // stays open.
    if (FAILED(operation->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
        return;
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
        // The path is read back from the operation, and an empty path tells the session that it
        // couldn't be read.
        auto written =
            read_co_string([&](LPWSTR* out) { return operation->get_ResultFilePath(out); });
        (void)downloads_.complete(
            id, written ? std::filesystem::path(to_utf16(*written)) : std::filesystem::path());
        return;
    }
    operation->Cancel();  // an interrupted download is not resumed into our file
    downloads_.fail(id);
}

// The caller must keep the returned pointer, as it is the only lasting strong hold on the
// behaviour. Failing to watch new windows or permissions is an error, while the other
// registrations are optional and their results are not checked.
Expected<std::shared_ptr<BrowserBehaviour>, std::string> attach_browser_behaviour(
    ICoreWebView2* view, core::WindowCore& core, std::vector<std::string> own_origins,
    EventWatch& watch) {
    auto behaviour = std::make_shared<BrowserBehaviour>(core, std::move(own_origins));
    std::weak_ptr<BrowserBehaviour> weak = behaviour;

    HRESULT hr = watch.add(
        view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                auto self = weak.lock();
                // With the behaviour gone the request is still marked handled, since otherwise
                // WebView2 would open a window of its own.
                if (!self) {
                    args->put_Handled(TRUE);
                    return S_OK;
                }
                return self->new_window_requested(args);
            }));
    if (FAILED(hr)) return unexpected("cannot watch new-window requests: " + hresult_text(hr));

    hr = watch.add(view, &ICoreWebView2::add_PermissionRequested,
                   &ICoreWebView2::remove_PermissionRequested,
                   make_handler<ICoreWebView2PermissionRequestedEventHandler>(
                       IID_ICoreWebView2PermissionRequestedEventHandler,
                       [weak](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                           auto self = weak.lock();
                           return self ? self->permission_requested(args) : S_OK;
                       }));
    if (FAILED(hr)) return unexpected("cannot answer permission requests: " + hresult_text(hr));

    ComPtr<ICoreWebView2> held = ComPtr<ICoreWebView2>::share(view);
    // The event belongs to a later interface. Where the runtime lacks it, this handler isn't
    // registered and attaching still succeeds.
    if (auto with_schemes = held.query<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
        watch.add(
            with_schemes.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme,
            &ICoreWebView2_18::remove_LaunchingExternalUriScheme,
            make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                [weak](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                    auto self = weak.lock();
                    if (!self) {
                        args->put_Cancel(TRUE);
                        return S_OK;
                    }
                    return self->external_scheme(args);
                }));
    }
    // Supplies the records that download_starting looks up. Without it each download would be
    // judged as the top document's.
    watch.add(view, &ICoreWebView2::add_FrameNavigationStarting,
              &ICoreWebView2::remove_FrameNavigationStarting,
              make_handler<ICoreWebView2NavigationStartingEventHandler>(
                  IID_ICoreWebView2NavigationStartingEventHandler,
                  [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      auto self = weak.lock();
                      return self ? self->frame_navigation_starting(args) : S_OK;
                  }));
    // Runtimes without the event keep their own download handling.
    if (auto with_downloads = held.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        watch.add(with_downloads.get(), &ICoreWebView2_4::add_DownloadStarting,
                  &ICoreWebView2_4::remove_DownloadStarting,
                  make_handler<ICoreWebView2DownloadStartingEventHandler>(
                      IID_ICoreWebView2DownloadStartingEventHandler,
                      [weak](ICoreWebView2* view, ICoreWebView2DownloadStartingEventArgs* args) {
                          auto self = weak.lock();
                          // Cancels when nobody is left to run the download, and also without a
                          // view, because the page's address is read from it.
                          if (!self || !view) {
                              args->put_Cancel(TRUE);
                              return S_OK;
                          }
                          return self->download_starting(self, view, args);
                      }));
    }

    ComPtr<ICoreWebView2Settings> settings;
    // Zoom is a convenience: if the settings can't be had, the view keeps its defaults and
    // attaching goes on.
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
        settings->put_IsZoomControlEnabled(TRUE);
    }
    return behaviour;
}

}  // namespace quarnel::host::win32
