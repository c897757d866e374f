// Hostile input of 1 MiB: it parses or fails, and what parses reads back to itself.
// How long it takes is measured by bench/url, not here.
#include <gtest/gtest.h>

#include "platform/url/url.hpp"

namespace quarnel::url {
namespace {

constexpr std::size_t mebibyte = 1 << 20;

std::string repeat(std::string_view unit, std::size_t size) {
    std::string out;
    while (out.size() < size) out += unit;
    return out;
}

TEST(UrlBadInput, MebibyteOfDelimitersParsesOrFails) {
    const std::string_view prefixes[] = {"",          "http://",  "http://h/", "http://h/?",
                                         "http://h#", "http://[", "http://h:", "sc://",
                                         "sc:",       "file:///", "file://"};
    const std::string_view fillers[] = {"%", "\\", "[", ":", "@", ".", "/", "%\\[:", "%2e/", "1."};
    for (auto prefix : prefixes) {
        for (auto filler : fillers) {
            std::string input = std::string(prefix) + repeat(filler, mebibyte);
            auto url = parse(input);
            if (!url) continue;
            auto again = parse(url->href());
            ASSERT_TRUE(again) << prefix << " + " << filler << ": " << again.error();
            EXPECT_EQ(again->href(), url->href()) << prefix << " + " << filler;
        }
    }
}

TEST(UrlBadInput, LongHostsReachTheHostParsers) {
    // A domain of 1 MiB in one label and in many, IDNA included.
    const std::string hosts[] = {repeat("a", mebibyte), repeat("a.", mebibyte),
                                 repeat("\xC3\xA9", mebibyte), repeat("xn--", mebibyte),
                                 repeat("0x", mebibyte)};
    for (const auto& host : hosts) {
        auto url = parse("https://" + host + "/");
        if (!url) continue;
        auto again = parse(url->href());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->href(), url->href());
    }
    EXPECT_FALSE(parse("http://[" + repeat("1:", mebibyte) + "]/"));
}

}  // namespace
}  // namespace quarnel::url
