#pragma once
// Reading the arguments of the host's page commands. Every family reads through these, so a page
// meets one set of rejection texts:
//   "<key> is required"                        absent (a key holding null counts as absent)
//   "<key> must be a string"                   and "<key> is longer than <n> bytes",
//                                              "<key> contains a NUL character"
//   "<key> must be true or false"
//   "<key> must be a whole number from <min> to <max>"
//   "<key> must be a number from <min> to <max>"
//   "<key> must be <a>, <b> or <c>, not `<value>`"   a name from a fixed list
//   "<key> must be a list"                     and "<key> must be a list of strings",
//                                              "<key> must be a list of whole numbers from 0 to
//                                              255", "<key> holds more than <n> entries"
//   "<key> must be an object"
//   "window <label> not found"                 the window argument is always "label"
//   "<kind> <id> not found"                    a native object the page doesn't hold; each type
//                                              of object has one kind name (T::kKindName)
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/commands/host_command.hpp"
#include "host/resources.hpp"

namespace quarnel::host::commands {

template <class T>
using Arg = Expected<T, std::string>;

// Longer texts are refused: nothing a command takes needs more.
inline constexpr std::size_t kMaxTextBytes = 64 * 1024;
inline constexpr std::size_t kMaxListEntries = 4096;

// nullptr when absent or null; `args` may be any JSON value (only an object has keys).
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

Arg<std::string> text_arg(const nlohmann::json& args, std::string_view key);
Arg<std::optional<std::string>> optional_text_arg(const nlohmann::json& args, std::string_view key);
Arg<bool> bool_arg(const nlohmann::json& args, std::string_view key);
Arg<std::optional<bool>> optional_bool_arg(const nlohmann::json& args, std::string_view key);
// A JSON integer within [min, max]; fractions, NaN and numbers out of range are refused before
// any conversion.
Arg<std::int64_t> integer_arg(const nlohmann::json& args, std::string_view key, std::int64_t min,
                              std::int64_t max);
// Any JSON number within [min, max], as a double.
Arg<double> number_arg(const nlohmann::json& args, std::string_view key, double min, double max);
Arg<std::vector<std::string>> text_list_arg(const nlohmann::json& args, std::string_view key);
// A list of at most `max_entries` whole numbers from 0 to 255.
Arg<Bytes> byte_list_arg(const nlohmann::json& args, std::string_view key, std::size_t max_entries);
// {x, y}: numbers within [-limit, limit], as whole pixels.
Arg<Position> point_arg(const nlohmann::json& args, std::string_view key, double limit);

// A name from a fixed list of (name, value) pairs; the value the name stands for.
template <class T>
using Choices = std::span<const std::pair<std::string_view, T>>;
std::string choice_refusal(std::string_view key, std::span<const std::string_view> names,
                           std::string_view given);
template <class T>
Arg<T> choice_arg(const nlohmann::json& args, std::string_view key, Choices<T> choices) {
    auto name = text_arg(args, key);
    if (!name) return unexpected(name.error());
    std::vector<std::string_view> names;
    for (const auto& [known, value] : choices) {
        if (known == *name) return value;
        names.push_back(known);
    }
    return unexpected(choice_refusal(key, names, *name));
}
// A list of at most kMaxListEntries entries of any kind.
Arg<const nlohmann::json*> list_arg(const nlohmann::json& args, std::string_view key);
Arg<const nlohmann::json*> object_arg(const nlohmann::json& args, std::string_view key);

// An id the host handed out (resources, listeners, page callbacks): 1 to the type's maximum.
template <class Id>
Arg<Id> id_arg(const nlohmann::json& args, std::string_view key) {
    auto id = integer_arg(args, key, 1, std::numeric_limits<Id>::max());
    if (!id) return unexpected(id.error());
    return static_cast<Id>(*id);
}

// The page callback (made by window.__hostInternals.registerCallback) under `key`.
inline Arg<PageCallbackId> callback_arg(const nlohmann::json& args, std::string_view key) {
    return id_arg<PageCallbackId>(args, key);
}
Arg<std::optional<PageCallbackId>> optional_callback_arg(const nlohmann::json& args,
                                                         std::string_view key);

// The window the call names with its "label" argument: without one, the calling window, or
// for a call that must name its window, "label is required".
enum class Label { OrCaller, Required };
Arg<std::shared_ptr<Window>> window_arg(const HostCommandCall& call, Label label = Label::OrCaller);

// "<kind> <id> not found"
std::string not_found(std::string_view kind, std::uint64_t id);

// The object of type T that `table` holds under the id at `key`.
template <class T>
Arg<std::shared_ptr<T>> resource_arg(const ResourceTable& table, const nlohmann::json& args,
                                     std::string_view key) {
    auto id = id_arg<ResourceId>(args, key);
    if (!id) return unexpected(id.error());
    auto resource = table.get<T>(*id);
    if (!resource) return unexpected(not_found(T::kKindName, *id));
    return resource;
}

// The calling page's object of type T under `key`.
template <class T>
Arg<std::shared_ptr<T>> resource_arg(const HostCommandCall& call, std::string_view key) {
    return resource_arg<T>(*call.app.resources(call.call.window_label), call.args, key);
}

// The same where the key may be absent or null: a null pointer then.
template <class T>
Arg<std::shared_ptr<T>> optional_resource_arg(const HostCommandCall& call, std::string_view key) {
    if (!find_arg(call.args, key)) return std::shared_ptr<T>();
    return resource_arg<T>(call, key);
}

}  // namespace quarnel::host::commands
