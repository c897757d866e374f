// What the web-platform-tests table can't say: byte input, the record's path form, reasons.
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

namespace quarnel::url {
namespace {

struct HrefCase {
    std::string input, href;
};

// Callers hand over bytes; ill-formed UTF-8 reads as U+FFFD, one per maximal bad subsequence.
TEST(Url, IllFormedUtf8ReadsAsReplacementCharacters) {
    const HrefCase cases[] = {
        {"http://h/a\xFF"
         "b",
         "http://h/a%EF%BF%BDb"},
        {"http://h/\xC3", "http://h/%EF%BF%BD"},                            // cut short
        {"http://h/\xC0\xAF", "http://h/%EF%BF%BD%EF%BF%BD"},               // overlong
        {"http://h/\xED\xA0\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // surrogate
        {"http://h/\xE2\x82"
         "x",
         "http://h/%EF%BF%BDx"},  // truncated, then ASCII
        {"http://h/?\xF4\x90\x80\x80", "http://h/?%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"http://h/#\xE2\x82\xAC", "http://h/#%E2%82%AC"},  // well-formed stays
        {"sc://\xFF/", "sc://%EF%BF%BD/"},                  // opaque host
    };
    for (const auto& c : cases) {
        auto url = parse(c.input);
        ASSERT_TRUE(url) << c.href;
        EXPECT_EQ(url->href(), c.href);
    }
    EXPECT_FALSE(parse("http://\xFF/"));  // U+FFFD is no domain code point
}

TEST(Url, PathIsSegmentsOrOneOpaqueString) {
    auto hierarchical = parse("http://h/a/../b/./c/%2e%2E/d?q#f");
    ASSERT_TRUE(hierarchical);
    EXPECT_FALSE(hierarchical->has_opaque_path());
    EXPECT_EQ(hierarchical->path_segments, (std::vector<std::string>{"b", "d"}));

    auto opaque = parse("mailto:someone@example.com?subject=hi");
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_EQ(opaque->opaque_path, "someone@example.com");
    EXPECT_FALSE(opaque->host);
    EXPECT_EQ(opaque->query, "subject=hi");
}

TEST(Url, PortOrDefaultFillsTheSchemeDefault) {
    const struct {
        std::string input;
        std::optional<std::uint16_t> port, port_or_default;
    } cases[] = {
        {"https://h/", std::nullopt, 443},
        {"https://h:443/", std::nullopt, 443},
        {"https://h:8443/", 8443, 8443},
        {"http://h/", std::nullopt, 80},
        {"ws://h/", std::nullopt, 80},
        {"wss://h/", std::nullopt, 443},
        {"ftp://h/", std::nullopt, 21},
        {"file:///x", std::nullopt, std::nullopt},
        {"sc://h:1/", 1, 1},
        {"sc://h/", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->port, c.port) << c.input;
        EXPECT_EQ(url->port_or_default(), c.port_or_default) << c.input;
    }
}

// Start-up prints these after "invalid startup URL: ", so they must say what went wrong.
TEST(Url, FailuresCarryAShortReason) {
    const struct {
        std::string input, reason;
    } cases[] = {
        {"example.com/app", "relative URL without a base"},
        {"http://h:65536/", "invalid port"},
        {"http://h:8o/", "invalid port"},
        {"http://", "missing host"},
        {"http://user@/", "missing host"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2]/", "invalid IPv6 address"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://a b/", "forbidden code point in host"},
        {"sc://a<b/", "forbidden code point in host"},
        {"http://xn--a/", "invalid host"},
    };
    for (const auto& c : cases) {
        auto url = parse(c.input);
        ASSERT_FALSE(url) << c.input << " parsed as " << url->href();
        EXPECT_EQ(url.error(), c.reason) << c.input;
    }
}

// Long domains go through IDNA in pieces; the answer must be the one a single pass gives,
// including the Bidi rule, which applies to every label once any label is right-to-left.
TEST(Url, LongDomainsGiveTheSameHostAsShortOnes) {
    std::string many_labels;
    std::string many_labels_ascii;
    for (int i = 0; i < 2000; ++i) {
        many_labels +=
            "b\xC3\xBC"
            "cher.";
        many_labels_ascii += "xn--bcher-kva.";
    }
    const std::string hebrew = "\xD7\x90\xD7\x91";  // two R letters
    const struct {
        std::string host;
        std::optional<std::string> expected;  // nullopt: no URL
    } cases[] = {
        {"a." + hebrew, "a.xn--4dbc"},
        {"a." + many_labels + hebrew, "a." + many_labels_ascii + "xn--4dbc"},
        {"1a." + hebrew, std::nullopt},  // a label led by a digit fails the Bidi rule
        {"1a." + many_labels + hebrew, std::nullopt},
        {"1a." + many_labels + "x", "1a." + many_labels_ascii + "x"},  // no R label: no Bidi rule
        {many_labels, many_labels_ascii},                              // trailing dot kept
        {many_labels + "." + many_labels, many_labels_ascii + "." + many_labels_ascii},
        {many_labels + "-\xE2\x80\x8D", std::nullopt},  // ZWJ out of context
    };
    for (const auto& c : cases) {
        auto url = parse("https://" + c.host + "/");
        ASSERT_EQ(bool(url), c.expected.has_value()) << c.host.size() << " bytes";
        if (url) {
            EXPECT_TRUE(url->hostname() == *c.expected) << url->hostname().substr(0, 80);
        }
    }
}

}  // namespace
}  // namespace quarnel::url
