// host:path.*: path rules and the standard folders. Path texts follow the rules of the system
// the shell runs on; results are JSON strings (is_absolute a boolean).
#include <filesystem>
#include <optional>
#include <vector>

#include "host/commands/args.hpp"
#include "platform/path_rules.hpp"

namespace quarnel::host::commands {

namespace {
namespace rules = platform::path_rules;
constexpr rules::PathStyle kStyle = rules::kNativePathStyle;

// Shared by the commands that take one required "path": an error from text_arg is returned as the
// rejection and the rule does not run. The rule's return type sets the JSON type, so a string
// comes out quoted while the bool of is_absolute is written as true or false.
template <class Rule>
HostCommandResult on_path(const HostCommandCall& c, Rule rule) {
    auto path = text_arg(c.args, "path");
    if (!path) return unexpected(path.error());
    return json_text(rule(*path));
}

HostCommandResult resolve_directory(const HostCommandCall& c) {
    auto directory = choice_arg<BaseDirectory>(c.args, "directory", base_directory_names());
    if (!directory) return unexpected(directory.error());
    // Two layers: the outer one carries a reading error, the inner one is empty when no path was
    // given, in which case "" is passed on.
    auto relative = optional_text_arg(c.args, "path");
    if (!relative) return unexpected(relative.error());
    auto resolved = c.app.path().resolve_directory(*directory, relative->value_or(""));
    if (!resolved) return unexpected(resolved.error());
    return json_text(*resolved);
}

HostCommandResult resolve(const HostCommandCall& c) {
    auto paths = text_list_arg(c.args, "paths");
    if (!paths) return unexpected(paths.error());
    // With an error_code a failed lookup becomes a rejection; the overload without one would
    // throw.
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return unexpected("the current folder is unknown: " + error.message());
    // u8string gives UTF-8 on every system, which JSON text needs, while string() on Windows goes
    // through the code page. The bytes are copied over because it holds char8_t, not char.
    std::u8string cwd_text = cwd.u8string();
    return json_text(rules::resolve(kStyle, *paths, std::string(cwd_text.begin(), cwd_text.end())));
}

HostCommandResult join(const HostCommandCall& c) {
    auto paths = text_list_arg(c.args, "paths");
    if (!paths) return unexpected(paths.error());
    return json_text(rules::join(kStyle, *paths));
}

HostCommandResult normalize(const HostCommandCall& c) {
    return on_path(c, [](const std::string& p) { return rules::normalize(kStyle, p); });
}
HostCommandResult dirname(const HostCommandCall& c) {
    return on_path(c, [](const std::string& p) { return rules::dirname(kStyle, p); });
}
HostCommandResult extname(const HostCommandCall& c) {
    return on_path(c, [](const std::string& p) { return rules::extname(kStyle, p); });
}
HostCommandResult is_absolute(const HostCommandCall& c) {
    return on_path(c, [](const std::string& p) { return rules::is_absolute(kStyle, p); });
}
// The optional ext is read first, so its error is reported before one in "path". The lambda can
// hold ext by reference because on_path calls it before returning.
HostCommandResult basename(const HostCommandCall& c) {
    auto ext = optional_text_arg(c.args, "ext");
    if (!ext) return unexpected(ext.error());
    return on_path(
        c, [&](const std::string& p) { return rules::basename(kStyle, p, ext->value_or("")); });
}

constexpr HostCommand kCommands[] = {
    {"basename", &basename}, {"dirname", &dirname},
    {"extname", &extname},   {"is_absolute", &is_absolute},
    {"join", &join},         {"normalize", &normalize},
    {"resolve", &resolve},   {"resolve_directory", &resolve_directory},
};
}  // namespace

std::span<const HostCommand> path_commands() { return kCommands; }

}  // namespace quarnel::host::commands
