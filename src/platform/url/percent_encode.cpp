/*
 * Turns bytes into %XX form when a chosen set holds them, and turns %XX back into bytes. Encoding
 * goes byte by byte and appends to the caller's string, so a multi-byte UTF-8 character comes out
 * as several escapes. Decoding takes no set and undoes any valid escape.
 */
#include "platform/url/percent_encode.hpp"

#include "platform/url/ascii.hpp"

namespace quarnel::url::detail {

namespace {

bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        // Falls through userinfo and path to query, so each case lists what it adds. '%' is in
        // this set alone: "%41" becomes "%2541" here but passes unchanged through the others.
        case EncodeSet::component:
            if (c == '$' || c == '%' || c == '&' || c == '+' || c == ',') return true;
            [[fallthrough]];
        case EncodeSet::userinfo:
            if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                (c >= '[' && c <= '^') || c == '|')
                return true;
            [[fallthrough]];
        case EncodeSet::path:
            if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
            [[fallthrough]];
        case EncodeSet::query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::special_query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::c0_control:
            return false;
    }
    return false;
}

}  // namespace

void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set) {
    if (!in_set(byte, set)) {
        out += char(byte);
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

void percent_encode(std::string& out, std::string_view utf8, EncodeSet set) {
    for (char c : utf8) percent_encode_byte(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must lie inside the input, so a final "%4" is copied as it is.
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
            is_ascii_hex_digit(input[i + 2])) {
            out += char(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            // Steps over the digits so decoded output is not read again: "%2541" gives "%41", not
            // "A".
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

}  // namespace quarnel::url::detail
