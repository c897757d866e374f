#include "platform/url/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <memory>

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

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    if (is_plain_ascii(domain)) {
        std::string out(domain);
        for (char& c : out) c = to_ascii_lower(c);
        return out;
    }
    const UIDNA* idna = converter();
    if (idna == nullptr || domain.size() > std::size_t(INT32_MAX / 4)) return std::nullopt;

    std::string out(domain.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()),
                                                out.data(), int32_t(out.size()), &info, &status);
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

}  // namespace quarnel::url::detail
