#include "host/browser/link_target.hpp"

#include <algorithm>

#include "platform/url/url.hpp"

namespace quarnel::host::browser {

LinkTarget classify_link(std::string_view address, const std::vector<std::string>& own_origins) {
    auto parsed = url::parse(address);
    if (!parsed) return LinkTarget::Refused;
    const bool web = parsed->scheme == "http" || parsed->scheme == "https";
    if (web &&
        std::find(own_origins.begin(), own_origins.end(), parsed->origin()) != own_origins.end()) {
        return LinkTarget::Shell;
    }
    // Credentials in a link are a phishing device; a browser would warn, we just don't pass
    // them on.
    if (web && parsed->username.empty() && parsed->password.empty()) return LinkTarget::External;
    if (parsed->scheme == "mailto") return LinkTarget::External;
    if (parsed->scheme == "about" || parsed->scheme == "blob" || parsed->scheme == "data") {
        return LinkTarget::Page;
    }
    return LinkTarget::Refused;
}

}  // namespace quarnel::host::browser
