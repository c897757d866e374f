#pragma once
// Reading the announced body length from a content-length header value.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel::update {

// An optional leading '+', then ASCII digits only, as an unsigned 64-bit number. Empty text,
// any other character, an overflow and the value 0 all mean "no announced length": progress
// is then reported only at the end of the body.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace quarnel::update
