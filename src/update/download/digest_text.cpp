/*
 * Turns raw digest bytes into lower-case hex and compares two such texts without regard to ASCII
 * case, whatever the locale.
 */
#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower_hex(std::span<const unsigned char> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High half first: 0x3f becomes "3f", and a zero byte still gives two digits.
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0f]);
    }
    return text;
}

// Nothing is trimmed, so a trailing newline makes the lengths differ and the match fail.
bool digest_text_matches(std::string_view expected, std::string_view actual) {
    if (expected.size() != actual.size()) {
        return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (fold_ascii(expected[i]) != fold_ascii(actual[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quarnel::update
