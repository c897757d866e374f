#pragma once
// Turning PNG and ICO bytes, or raw pixels, into an Image. The checks on size and format live
// here; the pixel decoding itself is the backend's (gdk-pixbuf on Linux, WIC on Windows).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/description.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

// Larger images are refused before any pixel memory is taken for them.
inline constexpr std::int64_t kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImageBytes = std::int64_t{256} << 20;  // of RGBA

enum class ImageFormat { Png, Ico };

// The text that refuses an image of these dimensions; none when they are acceptable.
std::optional<std::string> image_size_refusal(std::int64_t width, std::int64_t height);

struct ImageSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t rgba_bytes() const { return static_cast<std::uint64_t>(width * height * 4); }
};

// The size of the image decode_image would give, read from the file's headers alone (for an
// icon, those of the entry a page gets), so that a page pays for the pixels, or is refused, before
// anything is decoded. Refused as decode_image refuses a file whose headers are wrong.
[[nodiscard]] Expected<ImageSize, std::string> declared_image_size(
    std::span<const std::uint8_t> bytes);

// PNG or ICO only, told apart by their first bytes. The image has the size
// declared_image_size reads, or the file is refused.
[[nodiscard]] Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

// Straight-alpha RGBA, rows top to bottom; the length must be width * height * 4.
[[nodiscard]] Expected<Image, std::string> image_from_pixels(std::vector<std::uint8_t> rgba,
                                                             std::int64_t width,
                                                             std::int64_t height);

namespace detail {
// Per backend. Must ask image_size_refusal before allocating pixels for the image.
[[nodiscard]] Expected<Image, std::string> decode_image_pixels(std::span<const std::uint8_t> bytes,
                                                               ImageFormat format);
}  // namespace detail

}  // namespace quarnel::host
