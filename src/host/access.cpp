/*
 * Decides whether a page may call commands by comparing its address with the frontend's. Only
 * scheme, host and port count, so any path on the frontend's origin is admitted.
 */
#include "host/access.hpp"

namespace quarnel::host {

std::string refusal_text(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not allowed by ACL";
    return text;
}

bool is_local_page(const std::optional<url::Url>& page_url, const url::Url& frontend_location) {
    // A page whose address is unknown is never local, so its calls are refused.
    if (!page_url) return false;
    return page_url->scheme == frontend_location.scheme &&
           page_url->host == frontend_location.host &&
           page_url->port_or_default() == frontend_location.port_or_default();
}

LocalPagesOnly::LocalPagesOnly(url::Url frontend_location)
    : frontend_(std::move(frontend_location)) {}

// The window label goes unnamed because the answer depends on the page's address alone.
std::optional<std::string> LocalPagesOnly::check_page_call(
    std::string_view command, std::string_view, const std::optional<url::Url>& page_url) const {
    if (is_local_page(page_url, frontend_)) return std::nullopt;
    return refusal_text(command);
}

}  // namespace quarnel::host
