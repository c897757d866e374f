#pragma once
// The state behind every App handle. Internal to the host.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/backend.hpp"
#include "host/builder.hpp"
#include "host/events.hpp"
#include "host/resources.hpp"

namespace quarnel::host::detail {

// Names of the host's own commands and its plug-ins' commands start with this.
inline constexpr std::string_view kReservedPrefix = "host:";

struct AppCore final : BackendEvents {
    AppCore(ApplicationDescription description, std::shared_ptr<StateStore> states);

    ApplicationDescription description;
    PathResolver paths;
    std::shared_ptr<StateStore> states;
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler handler;
    Backend* backend = nullptr;
    std::weak_ptr<AppCore> self;

    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;

    EventHub events;
    mutable std::mutex resources_mutex;
    std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>> resources;

    App handle() { return App(self.lock()); }
    std::shared_ptr<Window> find_window(std::string_view label);
    std::shared_ptr<ResourceTable> resources_of(std::string_view label);
    // What a window's page held goes with the page.
    void release_page(std::string_view label, bool window_gone);
    void on_page_call(Invoke call) override;
    void dispatch_host_command(const Invoke& call, const std::string& not_found);
    void on_window_event(Window& window, const WindowEvent& event) override;
    void tell_pages(Window& window, const WindowEvent& event);
};

}  // namespace quarnel::host::detail
