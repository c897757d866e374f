// host:window.*: what a page may read about a window. Sizes and positions are physical pixels.
#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

namespace {
template <class Read>
HostCommandResult query(const HostCommandCall& c, Read read) {
    auto window = target_window(c);
    if (!window) return unexpected(window.error());
    return json_text(read(*window.value()));
}

HostCommandResult title(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.title(); });
}
HostCommandResult is_maximized(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.is_maximized(); });
}
HostCommandResult is_minimized(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.is_minimized(); });
}
HostCommandResult is_visible(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.is_visible(); });
}
HostCommandResult is_decorated(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.is_decorated(); });
}
HostCommandResult is_fullscreen(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.is_fullscreen(); });
}
HostCommandResult inner_size(const HostCommandCall& c) {
    return query(c, [](const Window& w) {
        Size size = w.inner_size();
        return nlohmann::json{{"width", size.width}, {"height", size.height}};
    });
}
HostCommandResult outer_position(const HostCommandCall& c) {
    return query(c, [](const Window& w) {
        Position position = w.outer_position();
        return nlohmann::json{{"x", position.x}, {"y", position.y}};
    });
}
HostCommandResult scale_factor(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.scale_factor(); });
}

constexpr HostCommand kCommands[] = {
    {"inner_size", &inner_size},
    {"is_decorated", &is_decorated},
    {"is_fullscreen", &is_fullscreen},
    {"is_maximized", &is_maximized},
    {"is_minimized", &is_minimized},
    {"is_visible", &is_visible},
    {"outer_position", &outer_position},
    {"scale_factor", &scale_factor},
    {"title", &title},
};
}  // namespace

std::span<const HostCommand> window_commands() { return kCommands; }

}  // namespace quarnel::host::commands
