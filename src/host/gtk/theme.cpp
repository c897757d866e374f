#include "host/gtk/theme.hpp"

#include <cctype>

namespace quarnel::host::gtk {

namespace {
bool is_dark_word(std::string_view word) {
    constexpr std::string_view kDark = "dark";
    if (word.size() != kDark.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(word[i])) != kDark[i]) return false;
    }
    return true;
}
}  // namespace

Theme theme_from_settings(std::string_view theme_name, bool prefer_dark) {
    if (prefer_dark) return Theme::Dark;
    // Variants are named with a word of their own after the base name: "-dark", ":dark",
    // "-dark-compact".
    std::size_t start = theme_name.find_first_of("-:");
    while (start != std::string_view::npos) {
        std::size_t end = theme_name.find_first_of("-:", start + 1);
        if (is_dark_word(theme_name.substr(start + 1, end - start - 1))) return Theme::Dark;
        start = end;
    }
    return Theme::Light;
}

}  // namespace quarnel::host::gtk
