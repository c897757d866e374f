#pragma once

#include <cstdint>
#include <span>

namespace quarnel::resources {

inline constexpr int kDefaultWindowIconSize = 16;

// The icon every window gets when it is created without one: 16 x 16 pixels,
// RGBA 8 bits a channel, alpha not premultiplied, rows top to bottom
// (exactly 1,024 bytes). Equal pixel for pixel to the 16 px image of the
// executable's icon. The bytes live in the binary for the whole run.
std::span<const std::uint8_t> default_window_icon_rgba();

}  // namespace quarnel::resources
