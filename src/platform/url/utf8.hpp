#pragma once
// Byte strings from callers may hold ill-formed UTF-8; the URL Standard works on scalar values.
#include <string>
#include <string_view>

namespace quarnel::url::detail {

// Replaces each maximal ill-formed subsequence with U+FFFD, as a UTF-8 decoder does.
std::string to_scalar_values(std::string_view bytes);

}  // namespace quarnel::url::detail
