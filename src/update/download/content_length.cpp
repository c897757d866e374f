/*
 * Checks and reads a content-length value under two differing rules. The check trims blanks and
 * judges form alone, so it passes 0 and numbers beyond 64 bits, which the parser turns into no
 * length. The parser doesn't trim: " 12" yields nothing there.
 */
#include "update/download/content_length.hpp"

#include <limits>

namespace quarnel::update {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned overflow would wrap silently. After
        // 1844674407370955161, a digit 5 lands exactly on kMax and passes; a 6 lowers the bound by
        // one and is refused.
        if (result > (kMax - digit) / 10) {
            return std::nullopt;
        }
        result = result * 10 + digit;
    }
    if (result == 0) {
        return std::nullopt;
    }
    return result;
}

}  // namespace quarnel::update

namespace quarnel::update {

std::string_view trim_blanks(std::string_view value) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    return value;
}

bool is_valid_content_length(std::string_view value) {
    value = trim_blanks(value);
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return false;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace quarnel::update
