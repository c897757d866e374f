// Any input: nothing crashes, and a parsed URL's href parses back to the same href.
// Input with a NUL is split there into a base URL and a URL relative to it. Without a NUL it
// is also a domain name: IDNA in small pieces must give what one pass over it gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/idna.hpp"
#include "platform/url/origin_pattern.hpp"
#include "platform/url/semver.hpp"
#include "platform/url/url.hpp"

namespace {

using namespace quarnel::url;

void check_round_trip(const Url& url) {
    std::string href = url.href();
    auto again = parse(href);
    if (!again || again->href() != href) {
        std::fprintf(stderr, "href does not parse back to itself: %s -> %s\n", href.c_str(),
                     again ? again->href().c_str() : again.error().c_str());
        std::abort();
    }
    (void)url.origin();
    (void)url.pathname();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) {
        if (auto url = parse(text)) check_round_trip(*url);
        if (auto pattern = OriginPattern::compile(text); pattern && !pattern->host().empty()) {
            if (auto url = parse(text); !url || !pattern->matches(*url)) std::abort();
        }
        (void)parse_semver(text);
        if (detail::domain_to_ascii(text, SIZE_MAX) != detail::domain_to_ascii(text, 8)) {
            std::fprintf(stderr, "IDNA in pieces differs from one pass\n");
            std::abort();
        }
        return 0;
    }
    auto base = parse(text.substr(0, nul));
    if (!base) return 0;
    if (auto url = parse(text.substr(nul + 1), &*base)) check_round_trip(*url);
    return 0;
}
