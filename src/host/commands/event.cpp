// host:event.*: events between pages and native code. A page listens with a callback it made
// with window.__hostInternals.registerCallback; the listener goes with the page.

#include "host/commands/host_command.hpp"

namespace quarnel::host::commands {

namespace {

Expected<std::string, std::string> event_name(const HostCommandCall& c, bool to_emit) {
    auto it = c.args.find("event");
    if (it == c.args.end() || !it->is_string())
        return unexpected(std::string("event must be a string"));
    auto name = it->get<std::string>();
    if (!is_valid_event_name(name)) {
        return unexpected("invalid event name `" + name +
                          "`: use letters, digits, '-', '/', ':' and '_' only");
    }
    if (to_emit && name.starts_with(kHostEventPrefix))
        return unexpected("event `" + name + "` is the host's own and can't be emitted by a page");
    return name;
}

// The payload as a JSON text; null when the page sent none.
std::string payload_text(const HostCommandCall& c) {
    auto it = c.args.find("payload");
    return it == c.args.end() ? std::string("null") : json_text(*it);
}

HostCommandResult listen(const HostCommandCall& c) {
    auto name = event_name(c, false);
    if (!name) return unexpected(name.error());
    auto callback = page_callback_arg(c, "handler");
    if (!callback) return unexpected(callback.error());
    return json_text(c.app.events().listen_page(*name, c.call.window_label, *callback));
}

HostCommandResult unlisten(const HostCommandCall& c) { return remove_page_listener(c); }

HostCommandResult emit(const HostCommandCall& c) {
    auto name = event_name(c, true);
    if (!name) return unexpected(name.error());
    c.app.events().emit(*name, payload_text(c));
    return json_text(nullptr);
}

HostCommandResult emit_to(const HostCommandCall& c) {
    auto name = event_name(c, true);
    if (!name) return unexpected(name.error());
    auto it = c.args.find("target");
    std::string label;
    if (it != c.args.end() && it->is_string()) {
        label = it->get<std::string>();
    } else if (it != c.args.end() && it->is_object() && it->contains("label") &&
               (*it)["label"].is_string()) {
        label = (*it)["label"].get<std::string>();
    } else {
        return unexpected(std::string("target must be a window label"));
    }
    if (!c.app.get_window(label)) return unexpected("window " + label + " not found");
    c.app.events().emit_to(label, *name, payload_text(c));
    return json_text(nullptr);
}

constexpr HostCommand kCommands[] = {
    {"emit", &emit},
    {"emit_to", &emit_to},
    {"listen", &listen},
    {"unlisten", &unlisten},
};
}  // namespace

std::span<const HostCommand> event_commands() { return kCommands; }

}  // namespace quarnel::host::commands
