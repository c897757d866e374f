// host:path.*: path rules and the standard folders. Path texts follow the rules of the system
// the shell runs on; results are JSON strings (is_absolute a boolean).
#include <filesystem>
#include <optional>
#include <vector>

#include "host/commands/host_command.hpp"
#include "platform/path_rules.hpp"

namespace quarnel::host::commands {

namespace {
namespace rules = platform::path_rules;
constexpr rules::PathStyle kStyle = rules::kNativePathStyle;

using Text = Expected<std::string, std::string>;

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

// A string argument: absent is nullopt when `optional`, an error otherwise. No path text
// holds a NUL, and one would cut the text short at the first system call.
Expected<std::optional<std::string>, std::string> string_arg(const HostCommandCall& c,
                                                             std::string_view key,
                                                             bool optional = false) {
    auto it = c.args.find(key);
    if (it == c.args.end() || it->is_null()) {
        if (optional) return std::optional<std::string>();
        return unexpected("missing argument " + quoted(key));
    }
    if (!it->is_string()) return unexpected("argument " + quoted(key) + " must be a string");
    auto text = it->get<std::string>();
    if (text.find('\0') != std::string::npos) {
        return unexpected("argument " + quoted(key) + " contains a NUL character");
    }
    return std::optional<std::string>(std::move(text));
}

Text required(const HostCommandCall& c, std::string_view key) {
    auto arg = string_arg(c, key);
    if (!arg) return unexpected(arg.error());
    return std::move(**arg);
}

Expected<std::vector<std::string>, std::string> paths_arg(const HostCommandCall& c) {
    const std::string_view key = "paths";
    auto it = c.args.find(key);
    if (it == c.args.end() || it->is_null()) return unexpected("missing argument " + quoted(key));
    if (!it->is_array()) {
        return unexpected("argument " + quoted(key) + " must be an array of strings");
    }
    std::vector<std::string> paths;
    for (const auto& item : *it) {
        if (!item.is_string()) {
            return unexpected("argument " + quoted(key) + " must be an array of strings");
        }
        paths.push_back(item.get<std::string>());
        if (paths.back().find('\0') != std::string::npos) {
            return unexpected("argument " + quoted(key) + " contains a NUL character");
        }
    }
    return paths;
}

template <class Rule>
HostCommandResult on_path(const HostCommandCall& c, Rule rule) {
    auto path = required(c, "path");
    if (!path) return unexpected(path.error());
    return json_text(rule(*path));
}

HostCommandResult resolve_directory(const HostCommandCall& c) {
    auto name = required(c, "directory");
    if (!name) return unexpected(name.error());
    auto directory = base_directory_named(*name);
    if (!directory) {
        return unexpected("unknown directory `" + *name + "`; expected one of " +
                          std::string(base_directory_names()));
    }
    auto relative = string_arg(c, "path", true);
    if (!relative) return unexpected(relative.error());
    auto resolved = c.app.path().resolve_directory(*directory, relative->value_or(""));
    if (!resolved) return unexpected(resolved.error());
    return json_text(*resolved);
}

HostCommandResult resolve(const HostCommandCall& c) {
    auto paths = paths_arg(c);
    if (!paths) return unexpected(paths.error());
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return unexpected("the current folder is unknown: " + error.message());
    std::u8string cwd_text = cwd.u8string();
    return json_text(rules::resolve(kStyle, *paths, std::string(cwd_text.begin(), cwd_text.end())));
}

HostCommandResult join(const HostCommandCall& c) {
    auto paths = paths_arg(c);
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
HostCommandResult basename(const HostCommandCall& c) {
    auto ext = string_arg(c, "ext", true);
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
