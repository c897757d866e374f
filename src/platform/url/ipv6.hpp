#pragma once
// IPv6 hosts: the text between the brackets, and its compressed serialisation.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// Lower-case hex, the first longest run of two or more zero pieces written as "::", no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace quarnel::url::detail
