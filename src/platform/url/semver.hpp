#pragma once
// Semantic Versioning 2.0.0 versions.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarnel::url {  // kept with the other value parsers

struct SemVer {
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre_release, build;  // dot-separated identifiers
    std::string text;                             // as written, for display
};

Expected<SemVer, std::string> parse_semver(std::string_view text);

// Precedence order: build metadata is ignored, a pre-release sorts before its release.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace quarnel::url
