#include "host/page_call.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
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

// Most calls are well-formed ASCII with no escaped surrogate: they are read as they are, and
// only the others are copied to be made well-formed.
bool needs_cleaning(std::string_view body) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c >= 0x80) return true;
        if (c == '\\' && i + 2 < body.size() && body[i + 1] == 'u' &&
            (body[i + 2] == 'd' || body[i + 2] == 'D'))
            return true;
    }
    return false;
}

struct TooManyValues {};

// Reads the call's members as the parser meets them: the byte list straight into bytes, the
// arguments as a JSON value of at most kMaxPageCallValues values, anything else dropped.
class CallReader {
  public:
    using Json = nlohmann::json;
    using Event = Json::parse_event_t;

    bool operator()(int depth, Event event, Json& parsed) {
        if (depth == 1 && event == Event::key) {
            member_ = parsed.get<std::string>();
            if (member_ == "bytes") {
                has_bytes_ = true;
                bytes_ok_ = true;
                bytes_.clear();
            }
            return true;
        }
        if (depth == 0) return true;
        if (member_ == "cmd") return true;
        if (member_ == "args") {
            if (event != Event::object_end && event != Event::array_end &&
                ++values_ > kMaxPageCallValues)
                throw TooManyValues{};
            return true;
        }
        if (member_ != "bytes") return false;
        if (depth == 1) {
            if (event == Event::array_start || event == Event::array_end) return true;
            bytes_ok_ = false;  // not a list
            return false;
        }
        if (event == Event::value && parsed.is_number_unsigned() &&
            parsed.get<std::uint64_t>() <= 255) {
            bytes_.push_back(static_cast<std::uint8_t>(parsed.get<std::uint64_t>()));
        } else {
            // Negative integers, fractions and everything that isn't a number.
            bytes_ok_ = false;
        }
        return false;
    }

    bool has_bytes() const { return has_bytes_; }
    bool bytes_ok() const { return bytes_ok_; }
    Bytes take_bytes() { return std::move(bytes_); }

  private:
    std::string member_;
    bool has_bytes_ = false;
    bool bytes_ok_ = true;
    Bytes bytes_;
    std::size_t values_ = 0;
};

Expected<PageCallMessage, MalformedPageCall> read_body(std::int64_t id, std::string_view body) {
    if (nesting(body, kMaxPageCallNesting) > kMaxPageCallNesting)
        return malformed(
            id, "the call nests deeper than " + std::to_string(kMaxPageCallNesting) + " levels");
    std::string cleaned;
    if (needs_cleaning(body)) {
        cleaned = replace_lone_surrogate_escapes(well_formed_utf8(body));
        body = cleaned;
    }
    CallReader reader;
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body, std::ref(reader), false);
    } catch (const TooManyValues&) {
        return malformed(id, "the call's arguments hold more than " +
                                 std::to_string(kMaxPageCallValues) + " values");
    }
    if (json.is_discarded()) return malformed(id, "the call is not JSON");
    if (!json.is_object()) return malformed(id, "the call is not a JSON object");
    auto command = json.find("cmd");
    if (command == json.end() || !command->is_string()) {
        return malformed(id, "the command name is missing or not a string");
    }
    PageCallMessage call;
    call.id = id;
    call.command = std::move(command->get_ref<std::string&>());
    if (reader.has_bytes()) {
        if (!reader.bytes_ok())
            return malformed(id, "the byte body is not a list of integers from 0 to 255");
        call.payload = reader.take_bytes();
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

// Written straight out, as the JSON library would (members in this order, UTF-8 as it is, the
// short escapes and \u00XX for other control characters): every call has one reply, and it
// needn't be built as a JSON value first. Only text with non-ASCII bytes is copied to be made
// well-formed.
std::string page_call_reply(std::int64_t id, bool ok, std::string_view text) {
    try {
        std::string cleaned;
        if (std::ranges::any_of(text,
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            cleaned = well_formed_utf8(text);
            text = cleaned;
        }
        std::string reply;
        reply.reserve(text.size() + 48);
        char number[24];
        auto end = std::to_chars(number, number + sizeof number, id).ptr;
        reply.append("{\"id\":").append(number, end);
        reply.append(ok ? ",\"ok\":true,\"text\":\"" : ",\"ok\":false,\"text\":\"");
        static constexpr char kHex[] = "0123456789abcdef";
        std::size_t plain = 0;  // start of the run of bytes written as they are
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            reply.append(text.substr(plain, i - plain));
            plain = i + 1;
            switch (c) {
                case '"':
                    reply.append("\\\"");
                    break;
                case '\\':
                    reply.append("\\\\");
                    break;
                case '\b':
                    reply.append("\\b");
                    break;
                case '\f':
                    reply.append("\\f");
                    break;
                case '\n':
                    reply.append("\\n");
                    break;
                case '\r':
                    reply.append("\\r");
                    break;
                case '\t':
                    reply.append("\\t");
                    break;
                default:
                    reply.append("\\u00").push_back(kHex[c >> 4]);
                    reply.push_back(kHex[c & 0xF]);
            }
        }
        reply.append(text.substr(plain)).append("\"}");
        return reply;
    } catch (const std::exception&) {
        return "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"text\":\"reply too large\"}";
    }
}

}  // namespace quarnel::host
