#include "platform/url/idna.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/url/ascii.hpp"

namespace quarnel::url::detail {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter for the process: ICU documents UIDNA as safe to share across threads.
const UIDNA* converter() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Non-transitional, CheckBidi and CheckJoiners on; UseSTD3ASCIIRules off (no flag).
        UIDNA* p = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? p : nullptr);
    }();
    return idna.get();
}

// ICU reports CheckHyphens and VerifyDnsLength findings as errors; the URL Standard turns
// both checks off, so those bits don't count.
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// With these flags an ASCII domain without a Punycode label only needs lower-casing.
bool is_plain_ascii(std::string_view domain) {
    bool label_start = true;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(domain[i]);
        if (c >= 0x80) return false;
        if (label_start && i + 4 <= domain.size() && (domain[i] | 0x20) == 'x' &&
            (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-')
            return false;
        label_start = c == '.';
    }
    return true;
}

// One ICU call; nullopt on an error that counts.
std::optional<std::string> convert_once(std::string_view domain, bool to_unicode) {
    const UIDNA* idna = converter();
    if (idna == nullptr || domain.size() > std::size_t(INT32_MAX / 4)) return std::nullopt;
    auto call = to_unicode ? uidna_nameToUnicodeUTF8 : uidna_nameToASCII_UTF8;
    std::string out(domain.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = call(idna, domain.data(), int32_t(domain.size()), out.data(),
                              int32_t(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(std::size_t(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0) return std::nullopt;
        out.resize(std::size_t(length));
        return out;
    }
    return std::nullopt;
}

bool has_right_to_left(std::string_view utf8) {
    for (int32_t i = 0; i < int32_t(utf8.size());) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, int32_t(utf8.size()), c);
        auto direction = u_charDirection(c);
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
            direction == U_ARABIC_NUMBER)
            return true;
    }
    return false;
}

// Pieces of about `size` bytes that end at a '.', so each holds whole labels.
std::vector<std::string_view> split_into_pieces(std::string_view domain, std::size_t size) {
    std::vector<std::string_view> pieces;
    while (domain.size() > size) {
        std::size_t dot = domain.find('.', size);
        if (dot == std::string_view::npos) break;
        pieces.push_back(domain.substr(0, dot));
        domain.remove_prefix(dot + 1);
    }
    pieces.push_back(domain);
    return pieces;
}

// ICU moves the rest of the name each time it rewrites a label, which is quadratic in the
// number of labels, so a long name goes through in pieces. Mapping and normalisation never
// cross a '.', and ICU refuses labels over 1000 code points, so each piece costs time in
// proportion to its length. Only the Bidi rule spans labels: once any label is right-to-left,
// every label must pass it, so then each piece is checked again after a right-to-left label.
std::optional<std::string> long_domain_to_ascii(std::string_view domain, std::size_t piece_size) {
    std::vector<std::string_view> pieces = split_into_pieces(domain, piece_size);
    std::string out;
    bool bidi_domain = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto ascii = convert_once(pieces[i], false);
        if (!ascii) return std::nullopt;
        if (i != 0) out += '.';
        out += *ascii;
        if (!bidi_domain) {
            auto unicode = convert_once(pieces[i], true);
            bidi_domain = !unicode || has_right_to_left(*unicode);
        }
    }
    if (bidi_domain) {
        for (std::string_view piece : pieces) {
            std::string with_hebrew_label = "\xD7\x90.";  // U+05D0 ALEF, a valid R label
            with_hebrew_label += piece;
            if (!convert_once(with_hebrew_label, false)) return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, std::size_t piece_size) {
    if (is_plain_ascii(domain)) {
        std::string out(domain);
        for (char& c : out) c = to_ascii_lower(c);
        return out;
    }
    if (domain.size() > piece_size) return long_domain_to_ascii(domain, piece_size);
    return convert_once(domain, false);
}

}  // namespace quarnel::url::detail
