#pragma once
// URL records as the WHATWG URL Standard defines them, with its basic parser and serialisers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarnel::url {

struct Url {
    std::string scheme;  // without ':', lower case
    std::string username, password;
    std::optional<std::string> host;    // serialised host (IPv6 in brackets), nullopt when null
    std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
    // The path is a list of segments, or for URLs such as "mailto:x" one opaque string.
    std::vector<std::string> path_segments;
    std::optional<std::string> opaque_path;
    std::optional<std::string> query, fragment;  // without '?' / '#'

    bool has_opaque_path() const { return opaque_path.has_value(); }
    bool is_special() const;

    std::string href() const;      // full serialisation
    std::string origin() const;    // ASCII origin serialisation, "null" when opaque
    std::string pathname() const;  // serialised path (e.g. "/a/b")
    std::optional<std::uint16_t> port_or_default() const;

    // The pieces the URL API shows, for display and comparison.
    std::string hostname() const;   // host or ""
    std::string host_port() const;  // host, then ":port" when there is one
    std::string search() const;     // "?query", or "" when the query is null or empty
    std::string hash() const;       // "#fragment", or "" when the fragment is null or empty

    friend bool operator==(const Url&, const Url&) = default;
};

std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Failure: a short human reason, e.g. "relative URL without a base", "invalid host", "invalid
// port".
Expected<Url, std::string> parse(std::string_view input, const Url* base = nullptr);

}  // namespace quarnel::url
