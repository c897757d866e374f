/*
 * Converts between IPv6 text and eight 16-bit pieces. The parser fills pieces from the left and
 * notes where "::" stood; at the end it moves the pieces after that point to the right end, which
 * leaves zeros in the gap. A dotted IPv4 tail fills two pieces and must end the text. The writer
 * goes the other way and shortens the longest run of zeros.
 */
#include "platform/url/ipv6.hpp"

#include <utility>

#include "platform/url/ascii.hpp"

namespace quarnel::url::detail {

namespace {

// Reads the dotted-quad tail ("::ffff:1.2.3.4") into two pieces starting at `piece`.
bool parse_ipv4_tail(std::string_view in, std::size_t& p, Ipv6Address& address, int& piece) {
    int numbers_seen = 0;
    while (p < in.size()) {
        if (numbers_seen > 0) {
            if (in[p] != '.' || numbers_seen >= 4) return false;
            ++p;
        }
        if (p >= in.size() || !is_ascii_digit(in[p])) return false;
        // -1 means no digit yet, which tells a first '0' from a leading zero: "0" passes, "01"
        // fails.
        int value = -1;
        while (p < in.size() && is_ascii_digit(in[p])) {
            int digit = in[p] - '0';
            if (value == 0) return false;  // no leading zeros
            value = value < 0 ? digit : value * 10 + digit;
            if (value > 255) return false;
            ++p;
        }
        // Two numbers share a piece: 1 then 2 gives 1 * 0x100 + 2 = 0x0102.
        address[piece] = std::uint16_t(address[piece] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
    }
    return numbers_seen == 4;
}

}  // namespace

std::optional<Ipv6Address> parse_ipv6(std::string_view in) {
    Ipv6Address address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // The skipped piece stays zero, so "::" stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return std::nullopt;
        if (in[p] == ':') {
            if (compress >= 0) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < in.size() && is_ascii_hex_digit(in[p])) {
            value = value * 16 + unsigned(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // The tail needs two pieces, so piece 6 is the last place it can start.
            if (length == 0 || piece > 6) return std::nullopt;
            // The digits were read as hex; go back and read them again as decimal.
            p -= length;
            if (!parse_ipv4_tail(in, p, address, piece)) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' can't end the address; in "1::" the second one is still to come here.
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[piece++] = std::uint16_t(value);
    }
    if (compress >= 0) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            // For "1::2", compress is 2 and piece was 3, so one swap moves the 2 from index 2 to
            // index 7.
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // Starting best_len at 1 means a lone zero piece is never shortened.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            // Past the start, the piece before has already written one ':'.
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned nibble = (address[i] >> shift) & 0xF;
            if (nibble != 0 || started || shift == 0) {
                out += digits[nibble];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

}  // namespace quarnel::url::detail
