// The web-platform-tests IDNA table, run as the URL API runs it: through a URL's host.
#include "platform/url/idna.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/url/url.hpp"

namespace quarnel::url {
namespace {

// Cases that can't pass here, each with its reason. Keep under 1% of the table.
const std::map<std::string, std::string> skipped_cases = {
    {"", "an empty host can't be written in a URL: \"https:///x\" reads x as the host"},
};

// Code points that would end the host are written percent-encoded, so the host parser sees them.
std::string escape_host_ending(const std::string& input) {
    std::string out;
    for (char c : input) {
        if (c == ':' || c == '/' || c == '?' || c == '#' || c == '\\') {
            static constexpr char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[(c >> 4) & 0xF];
            out += digits[c & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

nlohmann::json load_table() {
    std::ifstream file(std::string(QUARNEL_URL_TEST_DATA) + "/IdnaTestV2.json");
    return nlohmann::json::parse(file);
}

TEST(UrlIdna, EveryCaseOfTheWebPlatformTable) {
    int passed = 0, failed = 0, skipped = 0;
    for (const auto& test : load_table()) {
        if (!test.is_object()) continue;  // comment strings
        const std::string input = test["input"];
        if (skipped_cases.count(input) != 0) {
            ++skipped;
            continue;
        }
        auto url = parse("https://" + escape_host_ending(input) + "/x");
        std::string actual = url ? url->hostname() : "(failure)";
        std::string expected =
            test["output"].is_null() ? "(failure)" : test["output"].get<std::string>();
        EXPECT_EQ(actual, expected) << "input: " << input;
        ++(actual == expected ? passed : failed);
    }
    std::cout << "IdnaTestV2.json: " << passed << " passed, " << failed << " failed, " << skipped
              << " skipped\n";
}

// Long names go through ICU in pieces of whole labels. Tiny pieces split every table case, alone
// and behind a right-to-left label and a digit-led one, where the Bidi rule spans the pieces.
TEST(UrlIdna, PiecesGiveWhatOnePassGives) {
    const std::string prefixes[] = {"", "1a.", "\xD7\x90.", "a.b.c."};
    const std::string suffixes[] = {"", ".\xD7\x90", ".1a", ".x.y.z"};
    int differing = 0;
    for (const auto& test : load_table()) {
        if (!test.is_object()) continue;
        for (const auto& prefix : prefixes) {
            for (const auto& suffix : suffixes) {
                std::string name = prefix + test["input"].get<std::string>() + suffix;
                auto one_pass = detail::domain_to_ascii(name, SIZE_MAX);
                auto pieces = detail::domain_to_ascii(name, 1);
                if (one_pass != pieces) {
                    ++differing;
                    ADD_FAILURE() << name << ": " << one_pass.value_or("(failure)") << " vs "
                                  << pieces.value_or("(failure)");
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace quarnel::url
