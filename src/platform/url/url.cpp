// Serialisers of a URL record: href, origin and the parts the URL API shows.
#include "platform/url/url.hpp"

// Strings are built by appending: g++ 12 at -O3 warns falsely on "x" + std::string.

namespace quarnel::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "file" || default_port(scheme).has_value();
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::optional<std::uint16_t> Url::port_or_default() const {
    return port ? port : default_port(scheme);
}

std::string Url::pathname() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    for (const auto& segment : path_segments) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::host_port() const {
    std::string out = hostname();
    if (host && port) {
        out += ':';
        out += std::to_string(*port);
    }
    return out;
}

namespace {

std::string prefixed(char prefix, const std::optional<std::string>& part) {
    std::string out;
    if (part && !part->empty()) {
        out += prefix;
        out += *part;
    }
    return out;
}

}  // namespace

std::string Url::search() const { return prefixed('?', query); }

std::string Url::hash() const { return prefixed('#', fragment); }

std::string Url::href() const {
    std::string out = scheme;
    out += ':';
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += host_port();
    } else if (!opaque_path && path_segments.size() > 1 && path_segments[0].empty()) {
        // Without "/." the path "//x" would read back as a host.
        out += "/.";
    }
    out += pathname();
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        // A blob URL's origin is the origin of the http(s) URL it wraps.
        auto inner = parse(pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "file" || !default_port(scheme) || !host) return "null";
    std::string out = scheme;
    out += "://";
    out += host_port();
    return out;
}

}  // namespace quarnel::url
