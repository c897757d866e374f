/*
 * Takes string arguments out of a page call and words the rejection when that fails.
 * decode_string_arg checks the payload kind, then the presence of the key, then the type of its
 * value, and the first check that fails decides the text. Each failure goes through rejection,
 * which puts the same prefix with key and command in front of the detail. For a value of the wrong
 * type, the detail comes from describe_json_value, which leaves the layout of floating point
 * numbers to plain_decimal.
 */
#include "bridge/decode.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quarnel::bridge {

namespace {

// A finite double the way the page's JSON reader prints it: the shortest digits that
// read back as the same value, written out without an exponent, with ".0" when
// there is no fraction (1e21 → 1000000000000000000000.0, 1e-7 → 0.0000001).
std::string plain_decimal(double value) {
    // Infinities and NaN have no exponent part, so they must leave before the search for 'e'
    // below. NaN is recognised by being unequal to itself.
    if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-inf" : "inf");
    char buffer[64];
    // The shortest scientific form of a double takes at most 24 characters, so the buffer can't
    // run out and ec needs no check.
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, end);
    std::string sign;
    if (!sci.empty() && sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    // atoi accepts the sign and leading zeros that to_chars writes, so "1e-07" gives -7.
    int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    // digits = d1 d2 d3 …, value = 0.d1d2d3… × 10^(exponent + 1)
    int point = exponent + 1;
    std::string out;
    // The value is below 1, so zeros go between the point and the digits: 1e-7 has digits "1" and
    // point -6, which gives "0." and six zeros before the 1.
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // The digits end at or before the decimal point, so zeros fill the gap: 1200 has digits
        // "12" and point 4, giving "1200.0". Zero itself has digits "0" and point 1 and becomes
        // "0.0".
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits: 12.5 has digits "125" and point 2.
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

std::string rejection(std::string_view command, std::string_view key, std::string_view detail) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += detail;
    return text;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
    using nlohmann::json;
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        // The JSON library stores parsed integers without a minus sign as unsigned. Reading them
        // as int64 would turn values above INT64_MAX negative.
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + plain_decimal(value.get<double>()) + "`";
        case json::value_t::string:
            // dump adds the double quotes and escapes the content.
            return "string " + value.dump();
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "unknown value";
    }
}

Expected<std::string, std::string> decode_string_arg(const host::Invoke& call,
                                                     std::string_view command,
                                                     std::string_view key) {
    // This test has to come first, because std::get below throws when the payload holds bytes.
    if (std::holds_alternative<host::Bytes>(call.payload)) {
        std::string detail = "command ";
        detail += command;
        detail += " expected a value for key ";
        detail += key;
        detail += " but the IPC call used a bytes payload";
        return unexpected(rejection(command, key, detail));
    }
    const auto& args = std::get<nlohmann::json>(call.payload);
    auto member = args.is_object() ? args.find(key) : args.end();
    // A payload that isn't an object, such as null or an array, gets the same missing-key text as
    // an object without the member.
    if (!args.is_object() || member == args.end()) {
        std::string detail = "command ";
        detail += command;
        detail += " missing required key ";
        detail += key;
        return unexpected(rejection(command, key, detail));
    }
    if (!member->is_string()) {
        return unexpected(rejection(
            command, key, "invalid type: " + describe_json_value(*member) + ", expected a string"));
    }
    return member->get<std::string>();
}

}  // namespace quarnel::bridge
