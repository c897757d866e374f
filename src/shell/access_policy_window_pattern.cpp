/*
 * Checks a window pattern when it is compiled and later matches labels against the stored text
 * with an allocation-free glob, so matching itself has no failure to report.
 */
#include "shell/access_policy_window_pattern.hpp"

namespace quarnel::shell::access {

namespace {
bool label_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

// Iterative glob with one backtrack point: linear enough for labels, and no allocation.
bool glob(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            // Lets the star cover nothing at first and remembers where to retry.
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character. With "a*c" and "abcc", it
            // grows from "" to "b" and then "bc", and the match succeeds.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Text is used up; only trailing stars may remain.
    return p == pattern.size();
}
}  // namespace

Expected<WindowPattern, std::string> WindowPattern::compile(std::string_view pattern) {
    if (pattern.empty()) return unexpected(std::string("a window pattern can't be empty"));
    for (char c : pattern)
        if (c != '*' && !label_character(c))
            return unexpected("a window pattern can't hold '" + std::string(1, c) + "'");
    WindowPattern compiled;
    compiled.text_ = pattern;
    return compiled;
}

bool WindowPattern::matches(std::string_view label) const noexcept { return glob(text_, label); }

}  // namespace quarnel::shell::access
