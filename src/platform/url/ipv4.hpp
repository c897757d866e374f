#pragma once
// IPv4 hosts in every form the URL Standard accepts: "1.2.3.4", "0x7f.1", "017700000001", ...
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::url::detail {

// True when the last label is a number, so the host must parse as IPv4 or not at all.
bool ends_in_a_number(std::string_view ascii_domain);
std::optional<std::uint32_t> parse_ipv4(std::string_view ascii_domain);
std::string serialize_ipv4(std::uint32_t address);

}  // namespace quarnel::url::detail
