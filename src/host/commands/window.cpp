// host:window.*: what a page may read about a window, and toggling maximized. Sizes and
// positions are physical pixels.
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "host/commands/args.hpp"
#include "host/monitors.hpp"

namespace quarnel::host::commands {

namespace {

nlohmann::json position_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }

// An empty optional becomes JSON null, which is how a page learns that no monitor matched. The
// work area is nested with the same position and size shape as the monitor itself.
nlohmann::json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    return {{"name", m->name},
            {"position", position_json(m->position)},
            {"size", size_json(m->size)},
            {"workArea",
             {{"position", position_json(m->work_area.position)},
              {"size", size_json(m->work_area.size)}}},
            {"scaleFactor", m->scale_factor}};
}

// Shared by the reading commands: window_arg picks the window or supplies the rejection, then read
// gets the window and its result is turned into JSON. Whatever read returns must therefore convert
// to nlohmann::json.
template <class Read>
HostCommandResult query(const HostCommandCall& c, Read read) {
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    return json_text(read(*window.value()));
}

// The flag is a template argument, not a function parameter, so each instantiation has the plain
// signature that kCommands stores. A further flag needs only a table entry such as
// &flag_query<&WindowFlags::closable>.
template <bool WindowFlags::*flag>
HostCommandResult flag_query(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.flags().*flag; });
}

// Takes no window argument and so cannot be rejected; it lists the labels of the windows the app
// holds.
HostCommandResult get_all(const HostCommandCall& c) {
    auto labels = nlohmann::json::array();
    for (const auto& window : c.app.windows()) labels.push_back(window->label());
    return json_text(labels);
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
    return query(c, [](const Window& w) { return size_json(w.inner_size()); });
}
HostCommandResult outer_size(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return size_json(w.outer_size()); });
}
HostCommandResult inner_position(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return position_json(w.inner_position()); });
}
HostCommandResult outer_position(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return position_json(w.outer_position()); });
}
HostCommandResult scale_factor(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.scale_factor(); });
}
HostCommandResult cursor_position(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return position_json(w.cursor_position()); });
}
// Any theme other than Dark is reported as "light".
HostCommandResult theme(const HostCommandCall& c) {
    return query(c, [](const Window& w) { return w.theme() == Theme::Dark ? "dark" : "light"; });
}

// With no monitors the page gets an empty array, not null.
HostCommandResult available_monitors(const HostCommandCall& c) {
    return query(c, [](const Window& w) {
        auto list = nlohmann::json::array();
        for (const auto& m : w.monitors()) list.push_back(monitor_json(m));
        return list;
    });
}
// The outer rectangle, frame included, decides which monitor counts as the current one, not the
// page area inside it.
HostCommandResult current_monitor(const HostCommandCall& c) {
    return query(c, [](const Window& w) {
        return monitor_json(
            monitor_holding(Rect{w.outer_position(), w.outer_size()}, w.monitors()));
    });
}
// The host:: qualifier names the helper that picks from the monitor list; this command has the
// same name and would be found first without it.
HostCommandResult primary_monitor(const HostCommandCall& c) {
    return query(c,
                 [](const Window& w) { return monitor_json(host::primary_monitor(w.monitors())); });
}
HostCommandResult monitor_from_point(const HostCommandCall& c) {
    // Pages send doubles; a point on the screen is the pixel it falls in.
    constexpr double kMin = INT32_MIN, kMax = INT32_MAX;
    // Both coordinates are read before the window, so a bad number is reported ahead of an unknown
    // window. The limits passed here are those of int32, because converting a double outside that
    // range to an integer is undefined.
    auto x = number_arg(c.args, "x", kMin, kMax);
    if (!x) return unexpected(x.error());
    auto y = number_arg(c.args, "y", kMin, kMax);
    if (!y) return unexpected(y.error());
    // Floor, not a bare cast, which rounds toward zero: x = -0.5 lies in pixel -1, but the cast
    // would give 0 and could pick the neighbouring monitor. A point (-0.5, 10.9) becomes (-1, 10).
    // Flooring cannot leave the int32 range, as both limits are whole numbers.
    const Position point{static_cast<std::int32_t>(std::floor(*x)),
                         static_cast<std::int32_t>(std::floor(*y))};
    // The point can be captured by reference because query runs the lambda before it returns.
    return query(c, [&](const Window& w) { return monitor_json(monitor_at(point, w.monitors())); });
}

// Does not go through query, since it changes the window and has no value to report. The state is
// read from the window at the time of the call, and the reply is null, so a page that wants the
// new state asks is_maximized.
HostCommandResult toggle_maximize(const HostCommandCall& c) {
    auto window = window_arg(c);
    if (!window) return unexpected(window.error());
    Window& w = *window.value();
    if (w.is_maximized()) {
        w.unmaximize();
    } else {
        w.maximize();
    }
    return json_text(nullptr);
}

// The names are what follows "host:window." in a call and are compared exactly, so renaming one
// breaks the pages that use it. Lookup scans from the top, so the order matters only if a name
// appears twice, when the first entry wins.
constexpr HostCommand kCommands[] = {
    {"available_monitors", &available_monitors},
    {"current_monitor", &current_monitor},
    {"cursor_position", &cursor_position},
    {"get_all", &get_all},
    {"inner_position", &inner_position},
    {"inner_size", &inner_size},
    {"is_always_on_top", &flag_query<&WindowFlags::always_on_top>},
    {"is_closable", &flag_query<&WindowFlags::closable>},
    {"is_decorated", &is_decorated},
    {"is_enabled", &flag_query<&WindowFlags::enabled>},
    {"is_focused", &flag_query<&WindowFlags::focused>},
    {"is_fullscreen", &is_fullscreen},
    {"is_maximizable", &flag_query<&WindowFlags::maximizable>},
    {"is_maximized", &is_maximized},
    {"is_minimizable", &flag_query<&WindowFlags::minimizable>},
    {"is_minimized", &is_minimized},
    {"is_on_all_workspaces", &flag_query<&WindowFlags::on_all_workspaces>},
    {"is_resizable", &flag_query<&WindowFlags::resizable>},
    {"is_skip_taskbar", &flag_query<&WindowFlags::skip_taskbar>},
    {"is_visible", &is_visible},
    {"monitor_from_point", &monitor_from_point},
    {"outer_position", &outer_position},
    {"outer_size", &outer_size},
    {"primary_monitor", &primary_monitor},
    {"scale_factor", &scale_factor},
    {"theme", &theme},
    {"title", &title},
    {"toggle_maximize", &toggle_maximize},
};

}  // namespace

// The span points into a table with static storage, so entries found through it stay valid for the
// whole run.
std::span<const HostCommand> window_commands() { return kCommands; }

}  // namespace quarnel::host::commands
