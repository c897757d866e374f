/*
 * Checks that a compiled origin pattern accepts a parsed URL by scheme, host and port and by
 * nothing else. Each row goes through OriginPattern::compile and parse before matches compares the
 * two results, so different spellings of one origin have to meet in the same form. A second table
 * holds texts that must already fail in compile.
 */
#include "platform/url/origin_pattern.hpp"

#include <gtest/gtest.h>

namespace quarnel::url {
namespace {

TEST(OriginPattern, MatchesSchemeHostAndPortOnly) {
    const struct {
        std::string pattern, url;
        bool matches;
    } cases[] = {
        {"https://app.example", "https://app.example/", true},
        {"https://app.example", "https://app.example:443/", true},  // default port either way
        {"https://app.example:443", "https://app.example/", true},
        {"https://app.example", "https://app.example/a/b?q=1#frag", true},
        {"https://app.example", "https://user:pw@app.example/", true},
        {"HTTPS://App.Example", "https://app.example/", true},  // written in any case
        {"https://app.example", "http://app.example/", false},
        {"http://app.example", "https://app.example/", false},
        {"https://app.example", "https://app.example:8443/", false},
        {"https://app.example:8443", "https://app.example:8443/x", true},
        {"https://app.example:8443", "https://app.example/", false},
        {"https://app.example", "https://www.app.example/", false},  // subdomain
        {"https://app.example", "https://app.example.evil/", false},
        {"https://app.example", "wss://app.example/", false},
        {"https://127.0.0.2:47443", "https://127.0.0.2:47443/index.html", true},
        {"https://127.0.0.2:47443", "https://127.0.0.3:47443/", false},
        {"https://0x7f.0.0.2:47443", "https://127.0.0.2:47443/", true},  // same host, other form
        {"http://[::1]:8080", "http://[0:0::1]:8080/", true},
        {"https://bücher.example", "https://xn--bcher-kva.example/", true},
        {"app://local", "app://local/index.html", true},
        {"app://local", "app://local:1/", false},
    };
    for (const auto& c : cases) {
        auto pattern = OriginPattern::compile(c.pattern);
        // Stops the test here, because matches below dereferences the pattern.
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
        auto url = parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " vs " << c.url;
    }
}

TEST(OriginPattern, TextThatIsNoOriginFailsToCompile) {
    const std::string texts[] = {
        "",
        "app.example",
        "//app.example",
        "https://",
        "https://app.example/",
        "https://app.example/path",
        "https://app.example?q",
        "https://app.example#f",
        "https://user@app.example",
        "https://app.example:99999",
        "https://app.example:port",
        " https://app.example",
        "https://app .example",
        "https://[::1",
        "file:///etc",
        "file://host",
        "mailto:someone@example.com",
    };
    for (const auto& text : texts) EXPECT_FALSE(OriginPattern::compile(text)) << text;
}

}  // namespace
}  // namespace quarnel::url
