/*
 * Turns the host text of a URL into its serialised form, or gives a short reason for refusing it.
 * Brackets mean IPv6; otherwise an opaque host is only checked and percent-encoded, while a domain
 * is percent-decoded, converted to ASCII, checked for forbidden characters, and parsed as IPv4 if
 * its last label is a number. The order matters, since decoding and conversion can produce
 * characters that the input didn't show.
 */
#include "platform/url/host.hpp"

#include "platform/url/idna.hpp"
#include "platform/url/ipv4.hpp"
#include "platform/url/ipv6.hpp"
#include "platform/url/percent_encode.hpp"

namespace quarnel::url::detail {

namespace {

bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Stricter than for opaque hosts: a domain has already been percent-decoded, so a '%' that's left
// is refused.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Expected<std::string, std::string> parse_opaque_host(std::string_view input) {
    for (char c : input)
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
            return unexpected(std::string("forbidden code point in host"));
    std::string out;
    percent_encode(out, input, EncodeSet::c0_control);
    return out;
}

}  // namespace

Expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return unexpected(std::string("invalid IPv6 address"));
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return unexpected(std::string("invalid IPv6 address"));
        // Built by appending: g++ 12 at -O3 warns falsely on "[" + std::string.
        std::string out = "[";
        out += serialize_ipv6(*address);
        out += ']';
        return out;
    }
    if (is_opaque) return parse_opaque_host(input);

    // Ill-formed UTF-8 after decoding makes ICU refuse the domain, as U+FFFD would.
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii || ascii->empty()) return unexpected(std::string("invalid host"));
    // Runs on the converted text: "a%2Fb" has no '/' until it's decoded, and is refused here.
    for (char c : *ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return unexpected(std::string("forbidden code point in host"));

    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return unexpected(std::string("invalid IPv4 address"));
        return serialize_ipv4(*address);
    }
    return std::move(*ascii);
}

}  // namespace quarnel::url::detail
