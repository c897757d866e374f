// host:event.*: events between pages and native code. A page listens with a callback it made
// with window.__hostInternals.registerCallback; the listener goes with the page.

#include "host/commands/args.hpp"

namespace quarnel::host::commands {

namespace {

Arg<std::string> event_name(const HostCommandCall& c, bool to_emit) {
    auto read = text_arg(c.args, "event");
    if (!read) return unexpected(read.error());
    std::string name = std::move(*read);
    if (!is_valid_event_name(name)) {
        return unexpected("invalid event name `" + name +
                          "`: use letters, digits, '-', '/', ':' and '_' only");
    }
    if (to_emit && name.starts_with(kHostEventPrefix))
        return unexpected("event `" + name + "` is the host's own and can't be emitted by a page");
    return name;
}

// The payload as a JSON text, made once however many listeners hear it; null when the page sent
// none. Its nesting was bounded when the call was read.
std::string payload_text(const HostCommandCall& c) {
    const auto* payload = find_arg(c.args, "payload");
    return payload ? json_text(*payload) : std::string("null");
}

HostCommandResult listen(const HostCommandCall& c) {
    auto name = event_name(c, false);
    if (!name) return unexpected(name.error());
    auto callback = callback_arg(c.args, "handler");
    if (!callback) return unexpected(callback.error());
    auto id = c.app.events().listen_page(*name, c.call.window_label, *callback);
    if (!id) return unexpected(id.error());
    return json_text(*id);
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
    // The window to tell is named, as everywhere, by "label"; here it has no default.
    auto window = window_arg(c, Label::Required);
    if (!window) return unexpected(window.error());
    c.app.events().emit_to((*window)->label(), *name, payload_text(c));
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
