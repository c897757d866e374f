// The web-platform-tests IDNA table, run as the URL API runs it: through a URL's host.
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

TEST(UrlIdna, EveryCaseOfTheWebPlatformTable) {
    std::ifstream file(std::string(QUARNEL_URL_TEST_DATA) + "/IdnaTestV2.json");
    int passed = 0, failed = 0, skipped = 0;
    for (const auto& test : nlohmann::json::parse(file)) {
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

}  // namespace
}  // namespace quarnel::url
