#include "resources/default_window_icon.hpp"

namespace quarnel::resources {
namespace {

// Generated at build time from icons/window-icon-16.rgba (see embed-bytes.cmake).
constexpr std::uint8_t kPixels[] = {
#include "default_window_icon_bytes.inc"
};

static_assert(sizeof(kPixels) == kDefaultWindowIconSize * kDefaultWindowIconSize * 4,
              "window-icon-16.rgba must hold exactly one 16 x 16 RGBA image");

}  // namespace

std::span<const std::uint8_t> default_window_icon_rgba() { return kPixels; }

}  // namespace quarnel::resources
