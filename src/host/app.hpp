#pragma once
// The application handle that commands, hooks and plug-ins receive.
#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "host/description.hpp"
#include "host/events.hpp"
#include "host/paths.hpp"
#include "host/resources.hpp"
#include "host/state.hpp"
#include "host/window.hpp"
#include "platform/child_reaper.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

namespace detail {
struct AppCore;
}

class App {
  public:
    explicit App(std::shared_ptr<detail::AppCore> core);

    // Any thread. nullptr when no open window has the label.
    std::shared_ptr<Window> get_window(std::string_view label) const;
    // Any thread. Every open window, in the order of their labels.
    std::vector<std::shared_ptr<Window>> windows() const;
    const PathResolver& path() const;
    const PackageInfo& package_info() const;
    const ApplicationDescription& description() const;
    // The description's window icon, shared.
    const SharedImage& default_icon() const;

    // Managed state by type; the type must have been registered with the builder.
    template <class T>
    T& state() const {
        T* value = states().template try_get<T>();
        if (!value) throw std::logic_error("state requested for a type that is not managed");
        return *value;
    }

    // Event-loop thread only.
    Expected<std::shared_ptr<Window>, std::string> create_window(WindowSettings settings) const;

    // Events between native code and pages; any thread.
    EventHub& events() const;
    void emit(std::string_view event, std::string_view payload_json) const;

    // The native objects the pages of the window with this label hold; any thread.
    std::shared_ptr<ResourceTable> resources(std::string_view window_label) const;
    // Those of every window.
    std::vector<std::shared_ptr<ResourceTable>> resource_tables() const;
    // What every page may hold at most.
    const PageLimits& page_limits() const;
    // A number not handed out before in this run, for ids the host makes up; any thread.
    std::uint64_t next_generated_number() const;
    // Runs `task` on the app's own thread for slow work, after the tasks before it. False when
    // too many wait already. The task should return soon once `stop` is requested (the app is
    // ending).
    bool run_in_background(std::function<void(std::stop_token stop)> task) const;
    // Waits for the programs the app starts to end; any thread.
    platform::ChildReaper& children() const;

  private:
    const StateStore& states() const;
    std::shared_ptr<detail::AppCore> core_;
};

// Fluent form of WindowSettings.
class WindowBuilder {
  public:
    WindowBuilder(const App& app, std::string label, url::Url external_url);
    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(double width, double height);
    WindowBuilder& min_inner_size(double width, double height);
    WindowBuilder& resizable(bool resizable);
    WindowBuilder& initialization_script_main_frame(std::string script);
    Expected<std::shared_ptr<Window>, std::string> build();

  private:
    const App& app_;
    WindowSettings settings_;
};

}  // namespace quarnel::host
