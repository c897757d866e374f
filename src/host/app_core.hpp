#pragma once
// The state behind every App handle. Internal to the host.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "host/app.hpp"
#include "host/backend.hpp"
#include "host/events.hpp"
#include "host/invoke.hpp"
#include "host/plugin.hpp"
#include "host/resources.hpp"
#include "host/state.hpp"
#include "platform/child_reaper.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host::detail {

// Names of the host's own commands and its plug-ins' commands start with this.
inline constexpr std::string_view kReservedPrefix = "host:";

// One owned thread for slow work pages ask for (reading a file), so that the UI thread never
// waits on a disk or a network share. Tasks run in the order they came; the thread starts with
// the first and is stopped and joined with the app.
class BackgroundWork {
  public:
    using Task = std::function<void(std::stop_token)>;
    // Tasks waiting at most; past it post() refuses.
    static constexpr std::size_t kMaxWaiting = 16;

    ~BackgroundWork();
    // False when too many wait already; the task is dropped on the calling thread.
    bool post(Task task);

  private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Task> tasks_;
    std::jthread thread_;  // last: joined before the queue goes
};

struct AppCore final : BackendEvents {
    AppCore(ApplicationDescription description, std::shared_ptr<StateStore> states,
            PageLimits limits = {});

    ApplicationDescription description;
    // The window icon as the tray icons that name no image of their own show it.
    SharedImage default_icon;
    PathResolver paths;
    std::shared_ptr<StateStore> states;
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler handler;
    Backend* backend = nullptr;
    std::weak_ptr<AppCore> self;

    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;

    // Every page's limits, in one place.
    const PageLimits limits;
    EventHub events;
    mutable std::mutex resources_mutex;
    std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>> resources;
    // Numbers for the ids the host makes up (menu items, tray icons), unique in the run.
    std::atomic<std::uint64_t> next_generated{1};
    BackgroundWork background;
    // The programs pages and updates start, waited for until the app goes.
    platform::ChildReaper children;

    App handle() { return App(self.lock()); }
    std::shared_ptr<Window> find_window(std::string_view label);
    std::shared_ptr<ResourceTable> resources_of(std::string_view label);
    std::vector<std::shared_ptr<ResourceTable>> all_resources();
    // What a window's page held goes with the page.
    void release_page(std::string_view label, bool window_gone);
    void on_page_call(Invoke call) override;
    // A name no host command has is rejected with `not_found`, by default "Command <name> not
    // found".
    void dispatch_host_command(const Invoke& call, std::string_view not_found = {});

    // The calling page's URL as read for the access check. A page makes its calls from one
    // address, so the last one read is kept rather than read again for each call.
    struct CallingPage {
        std::string text;
        std::optional<url::Url> url;
    };
    std::shared_ptr<const CallingPage> calling_page(const std::string& page_url);
    std::mutex calling_page_mutex;
    std::shared_ptr<const CallingPage> last_calling_page;
    void on_window_event(Window& window, const WindowEvent& event) override;
    void tell_pages(Window& window, const WindowEvent& event);
};

}  // namespace quarnel::host::detail
