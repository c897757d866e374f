/*
 * Reads and checks values from a page command's JSON arguments, returning either the converted
 * value or a rejection text. Lookups go through find_arg, so a missing key and a null one look the
 * same: the required readers reject both, the optional ones return an empty optional. The optional
 * readers settle absence first and then share the type checks of the required ones, which keeps
 * the texts alike. Nothing is kept between calls, but the list and object readers return pointers
 * into the caller's JSON, which must outlive them.
 */
#include "host/commands/args.hpp"

#include <cmath>
#include <cstdio>

namespace quarnel::host::commands {

namespace {

using Json = nlohmann::json;

std::string named(std::string_view key, std::string_view rest) {
    return std::string(key).append(" ").append(rest);
}

Unexpected<std::string> required(std::string_view key) {
    return unexpected(named(key, "is required"));
}

// Seventeen significant digits tell any two doubles apart: a bound of 0.5 still prints as 0.5,
// while 0.1 prints as 0.10000000000000001. The longest result, about 24 characters, fits the
// buffer.
std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

Arg<std::string> checked_text(const Json& value, std::string_view key) {
    if (!value.is_string()) return unexpected(named(key, "must be a string"));
    // get_ref throws on another type, so the string check has to come first. The reference avoids
    // copying a text that may yet be refused.
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kMaxTextBytes)
        return unexpected(named(key, "is longer than " + std::to_string(kMaxTextBytes) + " bytes"));
    // A NUL would cut the text short at the first system call.
    if (text.find('\0') != std::string::npos)
        return unexpected(named(key, "contains a NUL character"));
    return text;
}

}  // namespace

// The result points into `args`, so it is valid only while that value lives and stays unchanged.
const Json* find_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

Arg<std::string> text_arg(const Json& args, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    return checked_text(*value, key);
}

Arg<std::optional<std::string>> optional_text_arg(const Json& args, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return std::optional<std::string>();
    auto text = checked_text(*value, key);
    if (!text) return unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

Arg<bool> bool_arg(const Json& args, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    if (!value->is_boolean()) return unexpected(named(key, "must be true or false"));
    return value->get<bool>();
}

Arg<std::optional<bool>> optional_bool_arg(const Json& args, std::string_view key) {
    if (!find_arg(args, key)) return std::optional<bool>();
    // The key is known to be present here, so only a wrong type can still fail.
    auto value = bool_arg(args, key);
    if (!value) return unexpected(value.error());
    return std::optional<bool>(*value);
}

// Accepts only numbers stored as integers: 5.0 is a floating-point value to the JSON library and
// is refused even where 5 would pass.
Arg<std::int64_t> integer_arg(const Json& args, std::string_view key, std::int64_t min,
                              std::int64_t max) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    auto refused = [&] {
        return unexpected(named(key, "must be a whole number from " + std::to_string(min) + " to " +
                                         std::to_string(max)));
    };
    // Unsigned JSON numbers above INT64_MAX would wrap when read as signed: compared unsigned.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        // Each bound's sign is tested before its cast, since -1 cast to unsigned would become the
        // largest value. With min -10 and max 100, 7 passes: no unsigned number lies below a
        // negative min, so that test is skipped.
        if (max < 0 || number > static_cast<std::uint64_t>(max) ||
            (min > 0 && number < static_cast<std::uint64_t>(min)))
            return refused();
        return static_cast<std::int64_t>(number);
    }
    if (!value->is_number_integer()) return refused();
    auto number = value->get<std::int64_t>();
    if (number < min || number > max) return refused();
    return number;
}

Arg<double> number_arg(const Json& args, std::string_view key, double min, double max) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    // A value of another type becomes NaN and so gets the same message as a number out of range.
    double number = value->is_number() ? value->get<double>() : std::nan("");
    // NaN fails both comparisons.
    if (!(number >= min && number <= max))
        return unexpected(
            named(key, "must be a number from " + decimal(min) + " to " + decimal(max)));
    return number;
}

Arg<const Json*> list_arg(const Json& args, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    if (!value->is_array()) return unexpected(named(key, "must be a list"));
    if (value->size() > kMaxListEntries)
        return unexpected(
            named(key, "holds more than " + std::to_string(kMaxListEntries) + " entries"));
    return value;
}

Arg<std::vector<std::string>> text_list_arg(const Json& args, std::string_view key) {
    auto list = list_arg(args, key);
    if (!list) return unexpected(list.error());
    std::vector<std::string> texts;
    texts.reserve((*list)->size());
    for (const auto& entry : **list) {
        // Tested before checked_text, whose own message would say the key itself must be a string.
        if (!entry.is_string()) return unexpected(named(key, "must be a list of strings"));
        auto text = checked_text(entry, key);
        if (!text) return unexpected(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

// Doesn't go through list_arg, because the caller's `max_entries` takes the place of
// kMaxListEntries here.
Arg<Bytes> byte_list_arg(const Json& args, std::string_view key, std::size_t max_entries) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    if (!value->is_array()) return unexpected(named(key, "must be a list"));
    if (value->size() > max_entries)
        return unexpected(
            named(key, "holds more than " + std::to_string(max_entries) + " entries"));
    Bytes bytes;
    bytes.reserve(value->size());
    for (const auto& entry : *value) {
        // Signed and unsigned storage are tested separately, so -1 is compared as signed and
        // refused instead of wrapping to a huge value. 255 passes; 256 and 1.0 don't.
        const bool in_range = entry.is_number_unsigned()  ? entry.get<std::uint64_t>() <= 255
                              : entry.is_number_integer() ? entry.get<std::int64_t>() >= 0 &&
                                                                entry.get<std::int64_t>() <= 255
                                                          : false;
        if (!in_range)
            return unexpected(named(key, "must be a list of whole numbers from 0 to 255"));
        bytes.push_back(static_cast<std::uint8_t>(entry.get<std::uint64_t>()));
    }
    return bytes;
}

Arg<Position> point_arg(const Json& args, std::string_view key, double limit) {
    auto point = object_arg(args, key);
    if (!point) return unexpected(point.error());
    // A rejection from here names "x" or "y", not the outer key.
    auto x = number_arg(**point, "x", -limit, limit);
    if (!x) return unexpected(x.error());
    auto y = number_arg(**point, "y", -limit, limit);
    if (!y) return unexpected(y.error());
    // The casts drop the fraction towards zero: 10.9 becomes 10 and -10.9 becomes -10. `limit` has
    // to fit a 32-bit integer, as casting a double outside that range is undefined.
    return Position{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

std::string choice_refusal(std::string_view key, std::span<const std::string_view> names,
                           std::string_view given) {
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "or", the ones between with commas: three names read "a, b
        // or c", two read "a or b", and a single one stands alone.
        if (i) listed += i + 1 == names.size() ? " or " : ", ";
        listed += names[i];
    }
    return named(key, "must be " + listed + ", not `" + std::string(given) + "`");
}

Arg<const Json*> object_arg(const Json& args, std::string_view key) {
    const Json* value = find_arg(args, key);
    if (!value) return required(key);
    if (!value->is_object()) return unexpected(named(key, "must be an object"));
    return value;
}

Arg<std::optional<PageCallbackId>> optional_callback_arg(const Json& args, std::string_view key) {
    if (!find_arg(args, key)) return std::optional<PageCallbackId>();
    auto id = callback_arg(args, key);
    if (!id) return unexpected(id.error());
    return std::optional<PageCallbackId>(*id);
}

Arg<std::shared_ptr<Window>> window_arg(const HostCommandCall& call, Label which) {
    auto label = optional_text_arg(call.args, "label");
    if (!label) return unexpected(label.error());
    if (which == Label::Required && !*label) return required("label");
    // value_or returns a new string, which the const reference keeps alive to the end of the
    // function. An empty label the page did send counts as given and is looked up as it is.
    const std::string& name = label->value_or(call.call.window_label);
    auto window = call.app.get_window(name);
    if (!window) return unexpected("window " + name + " not found");
    return window;
}

std::string not_found(std::string_view kind, std::uint64_t id) {
    return std::string(kind).append(" ").append(std::to_string(id)).append(" not found");
}

}  // namespace quarnel::host::commands
