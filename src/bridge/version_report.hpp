#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::host {
class App;
}

namespace quarnel::bridge {

// major × 100000000 + minor × 10000 + patch from the first three dot-separated pieces,
// wrapping in 64 bits; a piece that isn't an optional '+' and digits, or overflows, is 0.
std::uint64_t version_code(std::string_view version_text);

// {"ok":true,"platform":"windows","versionCode":…,"versionName":"…"}
std::string version_report(std::string_view version_text);

std::string get_version_info(const host::App& app);

}  // namespace quarnel::bridge
