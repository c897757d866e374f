#pragma once
// Domain to ASCII: UTS #46 processing with the flags the URL Standard chooses.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::url::detail {

// `domain` is UTF-8 (already percent-decoded); nullopt when IDNA processing refuses it.
// A name longer than `piece_size` bytes goes through ICU in pieces of whole labels, which
// keeps long names linear; any piece size gives the same answer.
std::optional<std::string> domain_to_ascii(std::string_view domain, std::size_t piece_size = 4096);

}  // namespace quarnel::url::detail
