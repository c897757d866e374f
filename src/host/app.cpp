/*
 * Gives the rest of the program a handle on the running application and a builder for its windows.
 * An App holds only a shared pointer to the core, so copies act on the same windows, events and
 * state, and its const methods can still change that shared state. WindowBuilder collects settings
 * and passes them to App::create_window, which has the backend make the window, registers it, lets
 * the plug-ins prepare it and finally shows it.
 */
#include "host/app.hpp"

#include <exception>

#include "host/app_core.hpp"

namespace quarnel::host {

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

std::shared_ptr<Window> App::get_window(std::string_view label) const {
    return core_->find_window(label);
}

std::vector<std::shared_ptr<Window>> App::windows() const {
    // The lock covers only the copying. The returned pointers share ownership, so the caller can
    // use the windows after the mutex is released, though the list may be out of date by then.
    std::lock_guard lock(core_->windows_mutex);
    std::vector<std::shared_ptr<Window>> result;
    for (const auto& [label, window] : core_->windows) result.push_back(window);
    return result;
}

EventHub& App::events() const { return core_->events; }
void App::emit(std::string_view event, std::string_view payload_json) const {
    core_->events.emit(event, payload_json);
}
std::shared_ptr<ResourceTable> App::resources(std::string_view window_label) const {
    return core_->resources_of(window_label);
}
std::vector<std::shared_ptr<ResourceTable>> App::resource_tables() const {
    return core_->all_resources();
}
const PageLimits& App::page_limits() const { return core_->limits; }
// Returns the number as it was before the increment.
std::uint64_t App::next_generated_number() const { return core_->next_generated++; }
platform::ChildReaper& App::children() const { return core_->children; }
// The result is whatever the background queue's post reports, so callers should check it before
// counting on the task.
bool App::run_in_background(std::function<void(std::stop_token)> task) const {
    return core_->background.post(std::move(task));
}

const PathResolver& App::path() const { return core_->paths; }
const PackageInfo& App::package_info() const { return core_->description.package; }
const ApplicationDescription& App::description() const { return core_->description; }
const SharedImage& App::default_icon() const { return core_->default_icon; }
const StateStore& App::states() const { return *core_->states; }

// The order matters: the label is checked before the backend does any work, the window is
// registered before the plug-ins see it, and it is shown last. On a failure in the first two
// steps, nothing is registered and no plug-in is called.
Expected<std::shared_ptr<Window>, std::string> App::create_window(WindowSettings settings) const {
    if (get_window(settings.label)) {
        return unexpected("a window with the label `" + settings.label + "` already exists");
    }
    auto created = core_->backend->create_window(settings, *core_);
    if (!created) return created;
    {
        // Held for the insertion alone. A plug-in hook that calls App::windows() takes this same
        // mutex, so it must be free again before the hooks run.
        std::lock_guard lock(core_->windows_mutex);
        core_->windows.emplace(settings.label, *created);
    }
    App app = core_->handle();
    for (auto& plugin : core_->plugins) {
        // The try block sits inside the loop, so after one plug-in throws a std::exception the
        // remaining ones still get their turn.
        try {
            plugin->on_window_ready(app, **created);
        } catch (const std::exception&) {
            // A plug-in's trouble with one window does not stop the window.
        }
    }
    // Created hidden: shown only now, already where the plug-ins put it.
    (*created)->show_and_focus();
    return created;
}

// Takes the two settings a window can't do without; the others keep the defaults of WindowSettings
// until a setter replaces them. Each setter returns the builder itself so that calls can be
// chained.
WindowBuilder::WindowBuilder(const App& app, std::string label, url::Url external_url) : app_(app) {
    settings_.label = std::move(label);
    settings_.url = std::move(external_url);
}

WindowBuilder& WindowBuilder::title(std::string title) {
    settings_.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    settings_.inner_width = width;
    settings_.inner_height = height;
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
    settings_.min_inner_size = std::pair(width, height);
    return *this;
}

WindowBuilder& WindowBuilder::resizable(bool resizable) {
    settings_.resizable = resizable;
    return *this;
}

WindowBuilder& WindowBuilder::initialization_script_main_frame(std::string script) {
    // Adds to the list, unlike the other setters, which overwrite: calling this twice keeps both
    // scripts, in call order.
    settings_.main_frame_scripts.push_back(std::move(script));
    return *this;
}

Expected<std::shared_ptr<Window>, std::string> WindowBuilder::build() {
    // Passes a copy, so the builder keeps its settings. Building again with the same label fails
    // for as long as the first window is registered.
    return app_.create_window(settings_);
}

}  // namespace quarnel::host
