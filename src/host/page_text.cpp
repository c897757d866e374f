#include "host/page_text.hpp"

#include <cstdint>
#include <optional>

namespace quarnel::host {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[i], or of its maximal ill-formed
// subpart as a negative number (the bounds are those of the Unicode table of well-formed
// byte sequences).
int sequence_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    int length = 0;
    // These bounds apply to the second byte only. The special leads narrow them to shut out
    // overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A stray continuation byte, or a lead that no well-formed sequence starts with.
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        // The k bytes read so far fit, so they are given up together: E2 82 at the end of the text
        // returns -2 and becomes one replacement, not two.
        if (i + k >= text.size()) return -k;
        std::uint8_t next = byte(i + k);
        if (next < low || next > high) return -k;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// Recognizes a surrogate encoded as three bytes, such as ED A0 80. sequence_length would reject it
// one byte at a time and yield three replacements, so well_formed_utf8 asks here first.
bool is_encoded_surrogate(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    return i + 2 < text.size() && byte(i) == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF &&
           byte(i + 2) >= 0x80 && byte(i + 2) <= 0xBF;
}

std::optional<std::uint16_t> hex4(std::string_view text, std::size_t i) {
    if (i + 4 > text.size()) return std::nullopt;
    std::uint16_t value = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        char c = text[k];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Four digits at most fill 16 bits, so nothing is lost: "00e9" ends as 14 * 16 + 9 = 233.
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

// The code unit of a \uXXXX escape starting at json[i], if there is one.
std::optional<std::uint16_t> escape_at(std::string_view json, std::size_t i) {
    // The index may lie past the end, as when the caller looks for a second escape after the last
    // one.
    if (i + 1 >= json.size() || json[i] != '\\' || json[i + 1] != 'u') return std::nullopt;
    return hex4(json, i + 2);
}

bool is_high(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string well_formed_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_encoded_surrogate(text, i)) {
            out += kReplacement;
            i += 3;
            continue;
        }
        int length = sequence_length(text, i);
        if (length > 0) {
            out.append(text.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            out += kReplacement;
            // The length is never zero, so each round moves forward.
            i += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

std::string replace_lone_surrogate_escapes(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    while (i < json.size()) {
        if (json[i] != '\\') {
            out += json[i++];
            continue;
        }
        auto unit = escape_at(json, i);
        if (!unit) {
            // Any other escape is copied whole, so the second character of "\\" never starts one.
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        if (is_high(*unit)) {
            if (auto next = escape_at(json, i + 6); next && is_low(*next)) {
                out.append(json.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (is_high(*unit) || is_low(*unit)) {
            out += "\\ufffd";
        } else {
            out.append(json.substr(i, 6));
        }
        i += 6;
    }
    return out;
}

}  // namespace quarnel::host
