#include "platform/url/origin_pattern.hpp"

namespace quarnel::url {

Expected<OriginPattern, std::string> OriginPattern::compile(std::string_view text) {
    auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return unexpected(std::string("an origin is scheme://host[:port]"));
    // The URL parser would quietly drop or absorb these; an origin text has none of them.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return unexpected(std::string("an origin has no spaces or control characters"));
    std::string_view authority = text.substr(separator + 3);
    if (authority.find_first_of("/\\?#@") != std::string_view::npos)
        return unexpected(std::string("an origin has no path, query, fragment or credentials"));

    auto url = parse(text);
    if (!url) return unexpected(url.error());
    if (!url->host || url->host->empty() || url->scheme == "file")
        return unexpected(std::string("an origin needs a host"));

    OriginPattern pattern;
    pattern.scheme_ = url->scheme;
    pattern.host_ = *url->host;
    pattern.port_ = url->port_or_default();
    return pattern;
}

bool OriginPattern::matches(const Url& url) const {
    // A URL without a host compares unequal to any host_.
    return url.scheme == scheme_ && url.host == host_ && url.port_or_default() == port_;
}

}  // namespace quarnel::url
