/*
 * Checks how redirect_target turns a Location value into the next address to fetch: relative forms
 * are resolved against the current address, and a refused one yields an error with a kind and a
 * readable detail.
 */
#include "update/download/redirect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "update/download/download_errors.hpp"

namespace {

using quarnel::update::redirect_target;
namespace errors = quarnel::update::errors;

TEST(RedirectTarget, ResolvedAgainstTheCurrentAddressAndOnlyHttpsFollowed) {
    // The port, query and fragment show what carries over: relative paths keep 8443,
    // "//cdn.example" drops it, and neither x=1 nor #top reaches any expected target.
    const std::string current = "https://app.example:8443/dl/v2/setup.exe?x=1#top";
    struct Case {
        std::string location;
        std::string target;  // empty: refused
        std::string_view kind;
    };
    // Accepted addresses come back normalised, with scheme and host in lower case, port 443 left
    // out and a space in the path encoded. A space in the host is a bad header instead, and plain
    // http is refused even for the same host and port.
    const Case cases[] = {
        {"next.exe", "https://app.example:8443/dl/v2/next.exe", {}},
        {"../v3/setup.exe", "https://app.example:8443/dl/v3/setup.exe", {}},
        {"/root.exe", "https://app.example:8443/root.exe", {}},
        {"?y=2", "https://app.example:8443/dl/v2/setup.exe?y=2", {}},
        {"//cdn.example/setup.exe", "https://cdn.example/setup.exe", {}},
        {"https://cdn.example/a b.exe#frag", "https://cdn.example/a%20b.exe", {}},
        {"HTTPS://CDN.example:443/setup.exe", "https://cdn.example/setup.exe", {}},
        {"http://cdn.example/setup.exe", "", errors::kInsecureRedirect},
        {"http://app.example:8443/dl/v2/setup.exe", "", errors::kInsecureRedirect},
        {"ftp://cdn.example/setup.exe", "", errors::kInsecureRedirect},
        {"file:///C:/setup.exe", "", errors::kInsecureRedirect},
        {"data:,MZ", "", errors::kInsecureRedirect},
        {"https://[::1", "", errors::kBadHeader},
        {"https://a b/", "", errors::kBadHeader},
    };
    for (const auto& c : cases) {
        auto target = redirect_target(current, c.location);
        if (c.target.empty()) {
            // The message is built only when the assertion fails, which is when *target holds a
            // value.
            ASSERT_FALSE(target) << c.location << " -> " << *target;
            EXPECT_EQ(target.error().kind, c.kind) << c.location;
        } else {
            ASSERT_TRUE(target) << c.location << ": " << target.error().detail;
            EXPECT_EQ(*target, c.target) << c.location;
        }
    }
}

TEST(RedirectTarget, TheRefusalNamesWhereItWouldHaveGone) {
    auto target = redirect_target("https://app.example/setup.exe", "http://evil.example/x.exe");
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().detail,
              "refusing to follow a redirect to http://evil.example/x.exe: only https is followed");
}

}  // namespace
