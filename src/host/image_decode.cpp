#include "host/image_decode.hpp"

#include <algorithm>
#include <array>

namespace quarnel::host {

namespace {
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// ICONDIR: reserved 0, type 1 (icon), then the entry count.
constexpr std::array<std::uint8_t, 4> kIcoSignature = {0, 0, 1, 0};

std::uint32_t read32be(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Walks the chunk list to IEND. gdk-pixbuf's progressive PNG loader hands back a partly filled
// image for a file cut short instead of failing, so completeness is checked here.
bool png_is_complete(std::span<const std::uint8_t> bytes) {
    std::size_t at = kPngSignature.size();
    while (bytes.size() - at >= 12) {
        const std::uint8_t* p = bytes.data() + at;
        std::uint64_t length = read32be(p);
        if (length > bytes.size() - at - 12) return false;
        if (std::equal(p + 4, p + 8, "IEND")) return true;
        at += 12 + length;
    }
    return false;
}

// The IHDR chunk comes first: its dimensions are checked before any decoder sees the file, so a
// file that is only a header is refused for its size, as one with data is by the decoder.
std::optional<std::string> png_header_refusal(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kIhdrEnd = 8 + 8 + 8;  // signature, length and type, width and height
    if (bytes.size() < kIhdrEnd || !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR"))
        return std::nullopt;  // the decoder says what is wrong
    return image_size_refusal(read32be(bytes.data() + 16), read32be(bytes.data() + 20));
}

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& magic) {
    return bytes.size() >= N && std::equal(magic.begin(), magic.end(), bytes.begin());
}
}  // namespace

std::optional<std::string> image_size_refusal(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0)
        return "image has no pixels (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    if (width > kMaxImageSide || height > kMaxImageSide || width * height * 4 > kMaxImageBytes)
        return "image is too large (" + std::to_string(width) + "x" + std::to_string(height) +
               "; at most " + std::to_string(kMaxImageSide) + " pixels a side and " +
               std::to_string(kMaxImageBytes >> 20) + " MiB of RGBA)";
    return std::nullopt;
}

Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return unexpected(std::string("image bytes are empty"));
    // Only the two formats pages need reach a decoder; the others are attack surface.
    if (starts_with(bytes, kPngSignature)) {
        if (auto refusal = png_header_refusal(bytes)) return unexpected(std::move(*refusal));
        auto image = detail::decode_image_pixels(bytes, ImageFormat::Png);
        // A size refusal stands even for a file cut short: it says more.
        if (image && !png_is_complete(bytes))
            return unexpected(std::string("image could not be decoded: the PNG data is cut short"));
        return image;
    }
    if (starts_with(bytes, kIcoSignature) && bytes.size() >= 6)
        return detail::decode_image_pixels(bytes, ImageFormat::Ico);
    return unexpected(std::string("image is neither PNG nor ICO"));
}

Expected<Image, std::string> image_from_pixels(std::vector<std::uint8_t> rgba, std::int64_t width,
                                               std::int64_t height) {
    if (auto refusal = image_size_refusal(width, height)) return unexpected(std::move(*refusal));
    auto expected = static_cast<std::uint64_t>(width * height * 4);
    if (rgba.size() != expected)
        return unexpected("RGBA data has " + std::to_string(rgba.size()) + " bytes; a " +
                          std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                          std::to_string(expected));
    return Image{.width = static_cast<int>(width),
                 .height = static_cast<int>(height),
                 .rgba = std::move(rgba)};
}

}  // namespace quarnel::host
