#include "resources/app_icon.hpp"

namespace quarnel::resources {
namespace {

// Generated at build time from icons/128x128.png (see embed-bytes.cmake).
constexpr std::uint8_t kPng[] = {
#include "app_icon_png_bytes.inc"
};

}  // namespace

std::span<const std::uint8_t> app_icon_png() { return kPng; }

}  // namespace quarnel::resources
