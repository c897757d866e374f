#pragma once
// Domain to ASCII: UTS #46 processing with the flags the URL Standard chooses.
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::url::detail {

// `domain` is UTF-8 (already percent-decoded); nullopt when IDNA processing refuses it.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace quarnel::url::detail
