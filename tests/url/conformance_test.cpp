// Every case of the web-platform-tests URL table, parsed and compared part by part.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/url/url.hpp"

namespace quarnel::url {
namespace {

// Cases that can't pass here, each with its reason. Keep under 1% of the table.
const std::map<std::string, std::string> skipped_cases = {};

nlohmann::json load(const char* name) {
    std::ifstream file(std::string(QUARNEL_URL_TEST_DATA) + "/" + name);
    return nlohmann::json::parse(file);
}

// What differs between the case's expectation and the parse, as readable lines.
std::string differences(const nlohmann::json& test, const Expected<Url, std::string>& url) {
    if (test.value("failure", false)) return url ? "parsed as " + url->href() + "\n" : "";
    if (!url) return "failed: " + url.error() + "\n";
    std::string out;
    auto check = [&](const char* key, const std::string& actual) {
        if (test.contains(key) && test[key] != actual)
            out += std::string(key) + ": " + actual + " != " + test[key].get<std::string>() + "\n";
    };
    check("href", url->href());
    check("protocol", url->scheme + ":");
    check("username", url->username);
    check("password", url->password);
    check("host", url->host_port());
    check("hostname", url->hostname());
    check("port", url->port ? std::to_string(*url->port) : "");
    check("pathname", url->pathname());
    check("search", url->search());
    check("hash", url->hash());
    check("origin", url->origin());
    // Parsing the serialisation again gives it back unchanged.
    auto again = parse(url->href());
    if (!again || again->href() != url->href()) out += "href does not parse back to itself\n";
    return out;
}

TEST(UrlConformance, EveryCaseOfTheWebPlatformTable) {
    int passed = 0, failed = 0, skipped = 0;
    for (const auto& test : load("urltestdata.json")) {
        if (!test.is_object()) continue;  // comment strings
        const std::string input = test["input"];
        if (skipped_cases.count(input) != 0) {
            ++skipped;
            continue;
        }
        std::optional<Url> base;
        if (!test["base"].is_null()) {
            auto parsed_base = parse(test["base"].get<std::string>());
            ASSERT_TRUE(parsed_base) << "base of " << input << ": " << parsed_base.error();
            base = *parsed_base;
        }
        std::string diff = differences(test, parse(input, base ? &*base : nullptr));
        EXPECT_EQ(diff, "") << "input: " << input;
        ++(diff.empty() ? passed : failed);
    }
    std::cout << "urltestdata.json: " << passed << " passed, " << failed << " failed, " << skipped
              << " skipped\n";
}

}  // namespace
}  // namespace quarnel::url
