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

// The one rule both HTTP clients are held to: a content-length value is, blanks around it
// aside, an optional '+' and ASCII digits. The clients frame the body by it themselves, and
// each reads other text its own way (libcurl takes "1e3" as 1), so anything else is a broken
// header rather than a length to ignore.
bool is_valid_content_length(std::string_view value);

// The value without the spaces and tabs around it.
std::string_view trim_blanks(std::string_view value);

}  // namespace quarnel::update
