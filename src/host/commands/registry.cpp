/*
 * Finds the entry that runs a command from its full name: the prefix is cut off, the text up to
 * the first dot picks a family's table, and the rest is matched within that table. The JSON writer
 * and the listener removal that command families can share are here too.
 */
#include <array>
#include <utility>

#include "host/commands/args.hpp"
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
    // An unknown family gives an empty span, so the caller's loop ends at once and yields nullptr.
    return {};
}
}  // namespace

// For "host:path.join" the family is "path" and the command "join". A wrong prefix, a missing dot
// and an unknown name all give nullptr.
const HostCommand* find_host_command(std::string_view name) {
    if (!name.starts_with(kPrefix)) return nullptr;
    name.remove_prefix(kPrefix.size());
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return nullptr;
    for (const auto& command : family_commands(name.substr(0, dot)))
        if (command.name == name.substr(dot + 1)) return &command;
    return nullptr;
}

std::string json_text(const nlohmann::json& value) {
    // Compact output; invalid UTF-8 becomes U+FFFD, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HostCommandResult remove_page_listener(const HostCommandCall& call) {
    auto id = id_arg<EventId>(call.args, "eventId");
    if (!id) return unexpected(id.error());
    if (!call.app.events().unlisten_page(*id, call.call.window_label))
        return unexpected(not_found("listener", *id));
    return json_text(nullptr);
}

}  // namespace quarnel::host::commands
