// The spelling dictionaries asked for: the languages of the user's locale, in its order.
#include "host/browser/spelling_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using quarnel::host::browser::spelling_languages;

TEST(SpellingLanguages, TheLocalesLanguagesWithoutEncodingOrModifierEachOnce) {
    struct Case {
        std::vector<std::string_view> names;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        // What GLib lists for LANG=en_US.UTF-8.
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
        // LANGUAGE names several, in the person's order.
        {{"de_AT", "de", "en_GB", "en", "C"}, {"de_AT", "de", "en_GB", "en"}},
        {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS", "sr"}},
        {{"ast_ES.UTF-8", "ast_ES", "ast"}, {"ast_ES", "ast"}},
        {{"C.UTF-8", "C", "POSIX"}, {}},
        {{}, {}},
        // Nothing that isn't a language name reaches the engine.
        {{"../../etc/passwd", "en_us", "EN", "e", "engl", "en_USA", "en-US", ""}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spelling_languages(c.names), c.expected);
    }
}

}  // namespace
