#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

namespace {
constexpr std::string_view kPrefix = "host:";

std::span<const HostCommand> family_commands(std::string_view family) {
    using Family = std::pair<std::string_view, std::span<const HostCommand> (*)()>;
    static constexpr std::array<Family, 9> kFamilies = {{
        {"app", &app_commands},
        {"event", &event_commands},
        {"image", &image_commands},
        {"menu", &menu_commands},
        {"path", &path_commands},
        {"resources", &resources_commands},
        {"tray", &tray_commands},
        {"webview", &webview_commands},
        {"window", &window_commands},
    }};
    for (const auto& [name, commands] : kFamilies)
        if (name == family) return commands();
    return {};
}
}  // namespace

HostCommandFn find_host_command(std::string_view name) {
    if (!name.starts_with(kPrefix)) return nullptr;
    name.remove_prefix(kPrefix.size());
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return nullptr;
    for (const auto& command : family_commands(name.substr(0, dot)))
        if (command.name == name.substr(dot + 1)) return command.run;
    return nullptr;
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {
template <class Id>
Expected<Id, std::string> id_arg(const HostCommandCall& call, std::string_view key,
                                 std::string_view what) {
    auto it = call.args.find(key);
    // JSON texts give unsigned numbers; values built in code may be signed.
    bool in_range = it != call.args.end() && it->is_number_integer() &&
                    (it->is_number_unsigned() || it->get<std::int64_t>() > 0) &&
                    it->get<std::uint64_t>() > 0 &&
                    it->get<std::uint64_t>() <= std::numeric_limits<Id>::max();
    if (!in_range) return unexpected(std::string(key) + " must be " + std::string(what));
    return it->get<Id>();
}
}  // namespace

Expected<PageCallbackId, std::string> page_callback_arg(const HostCommandCall& call,
                                                        std::string_view key) {
    return id_arg<PageCallbackId>(call, key, "a callback id from registerCallback");
}

Expected<ResourceId, std::string> resource_id_arg(const HostCommandCall& call,
                                                  std::string_view key) {
    return id_arg<ResourceId>(call, key, "a resource id");
}

HostCommandResult remove_page_listener(const HostCommandCall& call) {
    auto id = id_arg<EventId>(call, "eventId", "a listener id");
    if (!id) return unexpected(id.error());
    if (!call.app.events().unlisten_page(*id, call.call.window_label))
        return unexpected("no listener " + std::to_string(*id) + " in this window");
    return json_text(nullptr);
}

Expected<std::shared_ptr<Window>, std::string> target_window(const HostCommandCall& call) {
    std::string label = call.call.window_label;
    if (auto it = call.args.find("label"); it != call.args.end()) {
        if (!it->is_string()) return unexpected(std::string("label must be a string"));
        label = it->get<std::string>();
    }
    auto window = call.app.get_window(label);
    if (!window) return unexpected("window " + label + " not found");
    return window;
}

}  // namespace quarnel::host::commands
