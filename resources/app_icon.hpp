#pragma once

#include <cstdint>
#include <span>

namespace quarnel::resources {

// The app's icon at 128 x 128 pixels as a PNG file (icons/128x128.png), for pages the shell
// makes itself. The bytes live in the binary for the whole run.
std::span<const std::uint8_t> app_icon_png();

}  // namespace quarnel::resources
