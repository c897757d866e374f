/*
 * Parses version text into a SemVer and orders two of them. Parsing cuts the text from the right,
 * build metadata first and then pre-release, which leaves three dotted numbers; the first failed
 * check ends it with a message. The comparison relies on the leading-zero check made in parsing,
 * since it orders numeric pre-release identifiers by length and then as text.
 */
#include "platform/url/semver.hpp"

#include <optional>

#include "platform/url/ascii.hpp"

namespace quarnel::url {

namespace {

using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_ascii_digit(c)) return false;
    // Empty text does not count as digits, which makes parse_number reject the gap in "1..2".
    return !s.empty();
}

// A numeric identifier: "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        auto digit = std::uint64_t(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently. With value at
        // 1844674407370955161, a digit of 5 just fits and 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-].
bool split_identifiers(std::string_view s, std::vector<std::string>& out) {
    for (;;) {
        std::size_t dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        // Catches leading, doubled and trailing dots: after "a." the remaining text is empty.
        if (id.empty()) return false;
        for (char c : id)
            if (!is_ascii_alphanumeric(c) && c != '-') return false;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

Expected<SemVer, std::string> parse_semver(std::string_view text) {
    SemVer v{0, 0, 0, {}, {}, std::string(text)};
    std::string_view rest = text;

    // '+' is cut first because build metadata may hold a '-': "1.0.0+a-b" has no pre-release.
    auto plus = rest.find('+');
    if (plus != std::string_view::npos) {
        if (!split_identifiers(rest.substr(plus + 1), v.build))
            return unexpected(std::string("invalid build metadata"));
        rest = rest.substr(0, plus);
    }
    auto dash = rest.find('-');
    if (dash != std::string_view::npos) {
        if (!split_identifiers(rest.substr(dash + 1), v.pre_release))
            return unexpected(std::string("invalid pre-release"));
        // Build identifiers get no such check, so "1.0.0+01" parses while "1.0.0-01" fails.
        for (const auto& id : v.pre_release)
            if (all_digits(id) && id.size() > 1 && id[0] == '0')
                return unexpected(std::string("leading zero in pre-release"));
        rest = rest.substr(0, dash);
    }

    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return unexpected(std::string("a version is major.minor.patch"));
        auto n = parse_number(rest.substr(0, dot));
        if (!n) return unexpected(std::string("invalid version number"));
        *fields[i] = *n;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
    }
    return v;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();  // release after pre-release
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const std::string &x = a.pre_release[i], &y = b.pre_release[i];
        bool xn = all_digits(x), yn = all_digits(y);
        // A numeric identifier sorts before one with a letter or hyphen: "1" comes before "alpha".
        if (xn != yn) return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        // Numeric identifiers have no leading zeros, so the longer one is the larger.
        if (xn && x.size() != y.size()) return x.size() <=> y.size();
        // Digits of equal length order the same as text and as numbers, so long identifiers need
        // no conversion that could overflow.
        if (auto c = x.compare(y) <=> 0; c != 0) return c;
    }
    // The shared identifiers are equal, so the shorter list sorts first: "rc" before "rc.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace quarnel::url
