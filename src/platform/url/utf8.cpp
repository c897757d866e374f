/*
 * Copies a byte string while replacing ill-formed UTF-8, so the result is well formed. Pure ASCII
 * input is returned after one scan; otherwise the loop copies ASCII bytes itself and asks
 * sequence_length about each other lead byte.
 */
#include "platform/url/utf8.hpp"

namespace quarnel::url::detail {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at s[i], or 0 with `bad` = bytes to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = b(i);
    std::size_t need;
    unsigned char lo = 0x80,
                  hi = 0xBF;  // bounds of the second byte (excludes overlongs, surrogates)
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // A stray continuation byte, 0xC0, 0xC1 or anything above 0xF4 cannot start a sequence, so
        // it is replaced alone.
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        unsigned char lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
        if (i + k >= s.size() || b(i + k) < lo_k || b(i + k) > hi_k) {
            // Counts the bytes accepted so far and leaves out the one that failed, which is read
            // again as a new start. In E2 82 41, k is 2: one replacement covers E2 82 and 'A'
            // survives.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string to_scalar_values(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) return std::string(bytes);  // ASCII, the usual case

    std::string out(bytes.substr(0, i));
    while (i < bytes.size()) {
        // ASCII must be handled before the call, since sequence_length would report it as
        // ill-formed.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out += bytes[i++];
            continue;
        }
        std::size_t bad = 0;
        std::size_t n = sequence_length(bytes, i, bad);
        if (n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += replacement;
            i += bad;
        }
    }
    return out;
}

}  // namespace quarnel::url::detail
