/*
 * Checks parse_semver and compare_precedence against tables of version texts. Valid texts must
 * come back split into their three numbers and two identifier lists, with the original text kept;
 * malformed ones must give no value. The ordering test parses neighbours from a sorted list and
 * compares them in both directions.
 */
#include "platform/url/semver.hpp"

#include <gtest/gtest.h>

namespace quarnel::url {
namespace {

using Ids = std::vector<std::string>;

TEST(SemVer, ValidVersionsFromTheGrammar) {
    const struct {
        std::string text;
        std::uint64_t major, minor, patch;
        // Identifiers are split at dots and stay text, so the build "001" keeps its zeros. Only
        // the first hyphen after the patch number is a separator: "1.2.3----RC-SNAPSHOT" leaves
        // three hyphens in the identifier.
        Ids pre_release, build;
    } cases[] = {
        {"0.0.0", 0, 0, 0, {}, {}},
        {"1.2.3", 1, 2, 3, {}, {}},
        {"1.2.3-beta.1+build.5", 1, 2, 3, {"beta", "1"}, {"build", "5"}},
        {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0alpha", 1, 0, 0, {"0alpha"}, {}},  // not numeric, so a leading zero is fine
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0+001", 1, 0, 0, {}, {"001"}},  // build identifiers may lead with zeros
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"0.2.16", 0, 2, 16, {}, {}},
        {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
        {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
         1,
         2,
         3,
         {"---RC-SNAPSHOT", "12", "9", "1--", "12"},
         {"788"}},
    };
    for (const auto& c : cases) {
        auto v = parse_semver(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre_release, c.pre_release) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
        EXPECT_EQ(v->text, c.text);
    }
}

TEST(SemVer, InvalidVersionsFail) {
    // Leading zeros are refused in the three numbers and in numeric pre-release identifiers:
    // "1.2.3-01" fails, while "1.0.0-0alpha" and "1.0.0+001" pass above.
    const std::string texts[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-.",
        "1.2.3-a..b",
        "1.2.3-01",
        "1.2.3-a.01",
        "1.2.3+a..b",
        "1.2.3-a_b",
        "1.2.3+a+b",
        "-1.2.3",
        "1.-2.3",
        "1..3",
        "a.b.c",
        "1.2.3-é",
        "18446744073709551616.0.0",  // one past 64 bits
    };
    for (const auto& text : texts) EXPECT_FALSE(parse_semver(text)) << text;
}

TEST(SemVer, PrecedenceFollowsTheOrderOfSemVer) {
    // Each version sorts strictly before the next.
    const std::string ordered[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.1",
        "1.1.0",       "2.0.0",         "10.0.0",
    };
    // Twelve versions give eleven neighbouring pairs. Numeric identifiers compare as numbers, so
    // beta.2 comes before beta.11, which a text comparison would reverse.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(compare_precedence(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
        // The swapped call catches a comparison that answers "less" whichever way round it is
        // asked.
        EXPECT_TRUE(compare_precedence(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build identifiers take no part in precedence, so +a and +b rank equal although their texts
    // differ.
    EXPECT_TRUE(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace quarnel::url
