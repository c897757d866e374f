/*
 * Turns locale names into dictionary names: each is cut at its encoding or modifier, checked for
 * shape, and kept unless an equal one is already in the result, so the input order holds.
 */
#include "host/browser/spelling_languages.hpp"

#include <algorithm>

namespace quarnel::host::browser {

namespace {

bool is_letters(std::string_view text, bool upper) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [upper](char c) {
        return upper ? (c >= 'A' && c <= 'Z') : (c >= 'a' && c <= 'z');
    });
}

// "ll" or "ll_CC" (two or three letters for the language, two for the country).
bool is_language(std::string_view name) {
    auto underscore = name.find('_');
    // Without an underscore the position is npos, and substr then takes the whole name.
    auto language = name.substr(0, underscore);
    if (language.size() < 2 || language.size() > 3 || !is_letters(language, false)) return false;
    if (underscore == name.npos) return true;
    auto country = name.substr(underscore + 1);
    return country.size() == 2 && is_letters(country, true);
}

}  // namespace

std::vector<std::string> spelling_languages(const std::vector<std::string_view>& locale_names) {
    std::vector<std::string> languages;
    for (auto name : locale_names) {
        name = name.substr(0, name.find_first_of(".@"));
        // "C" and "POSIX" end here: too short and too long for a language.
        if (!is_language(name)) continue;
        if (std::find(languages.begin(), languages.end(), name) == languages.end())
            languages.emplace_back(name);
    }
    return languages;
}

}  // namespace quarnel::host::browser
