#include "platform/mark_of_the_web.hpp"

#include "platform/url/url.hpp"

namespace quarnel::platform {

std::string recorded_address(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return {};
    if (parsed->scheme == "blob") {
        // A blob's address is a random name; the origin that made it is what tells.
        std::string origin = parsed->origin();
        return origin == "null" ? std::string() : origin + "/";
    }
    if (parsed->scheme != "http" && parsed->scheme != "https") return {};
    // Credentials must not end up on disk beside the file, and the fragment never left the page.
    parsed->username.clear();
    parsed->password.clear();
    parsed->fragment.reset();
    return parsed->href();
}

std::string zone_identifier(const WebSource& source) {
    std::string text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    if (auto referrer = recorded_address(source.referrer); !referrer.empty()) {
        text += "ReferrerUrl=" + referrer + "\r\n";
    }
    auto host = recorded_address(source.url);
    text += "HostUrl=" + (host.empty() ? std::string("about:internet") : host) + "\r\n";
    return text;
}

}  // namespace quarnel::platform
