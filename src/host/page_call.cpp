#include "host/page_call.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>

#include "host/page_text.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host {

// A call message is the call's id in decimal, one space, then a JSON object:
// {"cmd": name, "args": any JSON value} or {"cmd": name, "bytes": [integers 0..255]}, nested at
// most kMaxPageCallNesting levels deep.
// The id stays outside the JSON so that a body the reader refuses is still answered under it.

namespace {

constexpr std::string_view kMalformed = "malformed page call: ";

std::optional<std::int64_t> read_id(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

Unexpected<MalformedPageCall> malformed(std::int64_t id, std::string_view why) {
    return unexpected(MalformedPageCall{id, std::string(kMalformed).append(why)});
}

std::optional<Bytes> read_bytes(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    Bytes bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        if (element.is_number_unsigned()) {
            auto number = element.get<std::uint64_t>();
            if (number > 255) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(number));
        } else {
            // Negative integers, fractions and everything that isn't a number.
            return std::nullopt;
        }
    }
    return bytes;
}

// The deepest nesting of arrays and objects in JSON text, counted until it passes `limit`.
std::size_t nesting(std::string_view json, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size() && deepest <= limit; ++i) {
        char c = json[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

Expected<PageCallMessage, MalformedPageCall> read_body(std::int64_t id, std::string_view body) {
    if (nesting(body, kMaxPageCallNesting) > kMaxPageCallNesting)
        return malformed(
            id, "the call nests deeper than " + std::to_string(kMaxPageCallNesting) + " levels");
    auto json = nlohmann::json::parse(replace_lone_surrogate_escapes(well_formed_utf8(body)),
                                      nullptr, false);
    if (json.is_discarded()) return malformed(id, "the call is not JSON");
    if (!json.is_object()) return malformed(id, "the call is not a JSON object");
    auto command = json.find("cmd");
    if (command == json.end() || !command->is_string()) {
        return malformed(id, "the command name is missing or not a string");
    }
    PageCallMessage call;
    call.id = id;
    call.command = std::move(command->get_ref<std::string&>());
    if (auto bytes = json.find("bytes"); bytes != json.end()) {
        auto read = read_bytes(*bytes);
        if (!read) return malformed(id, "the byte body is not a list of integers from 0 to 255");
        call.payload = std::move(*read);
    } else if (auto args = json.find("args"); args != json.end()) {
        // Moved, not copied: copying a deeply nested value recurses once per level.
        call.payload = std::move(*args);
    } else {
        call.payload = nlohmann::json::object();
    }
    return call;
}

}  // namespace

Expected<PageCallMessage, MalformedPageCall> read_page_call(std::string_view message) {
    auto space = message.find(' ');
    auto id = read_id(message.substr(0, space));
    if (!id) return malformed(0, "the call has no id");
    if (space == std::string_view::npos) return malformed(*id, "the call is not JSON");
    if (message.size() > kMaxPageCallBytes)
        return malformed(
            *id, "the call is larger than " + std::to_string(kMaxPageCallBytes >> 20) + " MiB");
    try {
        return read_body(*id, message.substr(space + 1));
    } catch (const std::exception&) {
        // Running out of memory on a huge body, for one.
        return malformed(*id, "the call could not be read");
    }
}

std::string calling_page_url(std::string_view origin, std::string_view href) {
    auto url = url::parse(href);
    if (!url || origin == "null" || url->origin() != origin) return {};
    return std::string(href);
}

std::string page_call_reply(std::int64_t id, bool ok, std::string_view text) {
    try {
        return nlohmann::json{{"id", id}, {"ok", ok}, {"text", well_formed_utf8(text)}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"text\":\"reply too large\"}";
    }
}

}  // namespace quarnel::host
