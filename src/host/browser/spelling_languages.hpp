#pragma once
// Which spelling dictionaries to ask the engine for: the languages of the user's locale.
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::host::browser {

// From the locale names the system lists in order of preference (GLib's g_get_language_names:
// "de_AT.UTF-8", "de_AT", "de", "C") to dictionary names ("de_AT", "de"): without encoding or
// modifier, each once, in the same order; "C" and "POSIX" name no language.
[[nodiscard]] std::vector<std::string> spelling_languages(
    const std::vector<std::string_view>& locale_names);

}  // namespace quarnel::host::browser
