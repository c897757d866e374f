// host:webview.*: the web views of the windows. Every window holds exactly one, labelled as
// the window is.
#include "host/commands/args.hpp"

namespace quarnel::host::commands {

namespace {

HostCommandResult get_all(const HostCommandCall& c) {
    auto views = nlohmann::json::array();
    for (const auto& window : c.app.windows())
        views.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
    return json_text(views);
}

HostCommandResult position(const HostCommandCall& c) {
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    Position p = (*window)->web_view_bounds().position;
    return json_text({{"x", p.x}, {"y", p.y}});
}

HostCommandResult size(const HostCommandCall& c) {
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    Size s = (*window)->web_view_bounds().size;
    return json_text({{"width", s.width}, {"height", s.height}});
}

// Works in release builds too: the access table grants it to the application's own pages
// only, and those pages decide whether to offer it to the user.
HostCommandResult toggle_devtools(const HostCommandCall& c) {
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    (*window)->toggle_devtools();
    return json_text(nullptr);
}

constexpr HostCommand kCommands[] = {
    {"get_all", &get_all},
    {"position", &position},
    {"size", &size},
    {"toggle_devtools", &toggle_devtools},
};

}  // namespace

std::span<const HostCommand> webview_commands() { return kCommands; }

}  // namespace quarnel::host::commands
