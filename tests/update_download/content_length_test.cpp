/*
 * Pins down two different readings of a Content-Length value with tables of inputs.
 * parse_content_length must give a non-zero length that fits in 64 bits, or nothing, while
 * is_valid_content_length decides whether the text is a number at all. The answers differ on
 * purpose: "0" and 18446744073709551616 are valid, yet neither yields a length, so one function
 * can't stand in for the other.
 */
#include "update/download/content_length.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using quarnel::update::parse_content_length;

struct Case {
    std::string_view header;
    std::optional<std::uint64_t> length;
};

// Zero is grouped with the malformed values: "0" and "+0" give nullopt, whereas "007" gives 7.
TEST(ContentLength, DigitsWithOptionalPlusElseAbsent) {
    const Case cases[] = {
        {"1000", 1000},
        {"+1000", 1000},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},  // one above the 64-bit range
        {"99999999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"+0", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"1e3", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"١٢", std::nullopt},  // non-ASCII digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_content_length(c.header), c.length) << "header '" << c.header << "'";
    }
}

// The one rule both clients' heads are held to before any file work.
TEST(ContentLength, AValidValueIsAPlainNumberWhateverItMeansForProgress) {
    struct Rule {
        std::string_view header;
        bool valid;
    };
    // Blanks around the number are accepted but not inside it: " 12\t" passes and "1 2" fails.
    const Rule cases[] = {
        {"1000", true},
        {"+1000", true},
        {"0", true},
        {" 12\t", true},
        {"18446744073709551616", true},  // too large to use, yet a number
        {"", false},
        {"+", false},
        {"-5", false},
        {"1e3", false},
        {"++1", false},
        {"0x10", false},
        {"1 2", false},
        {"١٢", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quarnel::update::is_valid_content_length(c.header), c.valid)
            << "header '" << c.header << "'";
    }
}

}  // namespace
