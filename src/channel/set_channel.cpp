#include "channel/set_channel.hpp"

#include <nlohmann/json.hpp>

#include "channel/channel.hpp"
#include "channel/channel_file.hpp"
#include "host/app.hpp"

namespace quarnel::channel {

std::string navigation_script(const std::string& origin) {
    // The origins are checked when the shell is configured: no apostrophe, no backslash.
    return "window.location.href = '" + origin + "'";
}

std::string set_channel(const host::App& app, const std::string& channel) {
    auto chosen = normalize_channel(channel);
    if (!chosen) return nlohmann::json{{"ok", false}, {"error", "invalid-channel"}}.dump();

    // Best effort: the page is told the channel was accepted even when the file can't be written.
    if (auto path = channel_file_path(app)) write_channel_file(*path, *chosen);

    if (auto window = app.get_window("main"))
        window->eval(navigation_script(origin_for_channel(*chosen)));
    return nlohmann::json{{"ok", true}, {"channel", canonical_text(*chosen)}}.dump();
}

}  // namespace quarnel::channel
