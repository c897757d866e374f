#pragma once
// The host parser: domains, IPv4 and IPv6 addresses, and the opaque hosts of non-special URLs.
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarnel::url::detail {

// Returns the serialised host ("example.com", "1.2.3.4", "[::1]") or a short reason.
Expected<std::string, std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace quarnel::url::detail
