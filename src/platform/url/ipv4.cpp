/*
 * Recognises, parses and writes IPv4 addresses in the loose forms URLs allow, with one to four
 * parts in decimal, octal or hex. The host parser first asks whether the last label is a number
 * and then treats a failed parse as an error, not as a domain name. Both steps read single numbers
 * through the same helper, and the result is one 32-bit value with the first part in the top byte.
 */
#include "platform/url/ipv4.hpp"

#include <vector>

#include "platform/url/ascii.hpp"

namespace quarnel::url::detail {

namespace {

// Any number above this fails later anyway, so larger values saturate instead of overflowing.
constexpr std::uint64_t saturated = std::uint64_t(1) << 40;

// Decimal, "0x" hex or leading-zero octal; "0x" alone is zero.
std::optional<std::uint64_t> parse_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        // Drops the leading zero, so "010" is 8 and "08" fails on its '8'; a lone "0" stays
        // decimal.
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        bool ok = radix == 16   ? is_ascii_hex_digit(c)
                  : radix == 10 ? is_ascii_digit(c)
                                : (c >= '0' && c <= '7');
        if (!ok) return std::nullopt;
        value = value * radix + unsigned(hex_value(c));
        // At most 2^40 * 16 + 15 is reached before the clamp, well inside 64 bits.
        if (value > saturated) value = saturated;
    }
    return value;
}

// Stops after `limit` parts: more than that can't be an address anyway.
std::vector<std::string_view> split_on_dots(std::string_view s, std::size_t limit) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (parts.size() < limit) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

}  // namespace

bool ends_in_a_number(std::string_view ascii_domain) {
    std::string_view s = ascii_domain;
    // One trailing dot is allowed, so "1.2.3.4." still ends in a number.
    if (!s.empty() && s.back() == '.') {
        if (s.size() == 1) return false;
        s.remove_suffix(1);
    }
    std::string_view last = s.substr(s.rfind('.') == std::string_view::npos ? 0 : s.rfind('.') + 1);
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        if (digits) return true;
    }
    return parse_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view ascii_domain) {
    // Six parts, so that "1.2.3.4.." yields two empty ones at the end: one is dropped, and the
    // five that remain are refused by the count.
    std::vector<std::string_view> parts = split_on_dots(ascii_domain, 6);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;

    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // The last number fills every byte the earlier parts left: "1.2" is 1.0.0.2.
    std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    // With two parts the limit is 2^24, with four it's 2^8.
    if (numbers.back() >= limit) return std::nullopt;

    std::uint64_t address = numbers.back();
    // For "1.2" this gives 2 + (1 << 24) = 16777218.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
    return out;
}

}  // namespace quarnel::url::detail
