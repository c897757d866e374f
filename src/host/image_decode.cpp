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

constexpr std::size_t kIhdrEnd = 8 + 8 + 8;  // signature, length and type, width and height

bool has_ihdr(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kIhdrEnd && std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR");
}

std::uint32_t read16le(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t read32le(const std::uint8_t* p) { return read16le(p) | (read16le(p + 2) << 16); }

Unexpected<std::string> undecodable(const std::string& why) {
    return unexpected("image could not be decoded: " + why);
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

namespace {
// A bitmap entry must hold all its rows and its mask: gdk-pixbuf's icon loader, like its PNG
// loader, hands back a partly filled image for data cut short. Its own header gives the size.
std::optional<std::string> icon_bitmap_refusal(std::span<const std::uint8_t> bmp) {
    if (bmp.size() < 40) return "the icon's bitmap header is cut short";
    const std::uint32_t header = read32le(bmp.data());
    const auto width = static_cast<std::int32_t>(read32le(bmp.data() + 4));
    const auto double_height = static_cast<std::int32_t>(read32le(bmp.data() + 8));
    const std::uint32_t bits = read16le(bmp.data() + 14), colors = read32le(bmp.data() + 32);
    if (header < 40 || header > bmp.size()) return "the icon's bitmap header is damaged";
    if (auto refusal = image_size_refusal(width, double_height / 2)) return refusal;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "the icon's bitmap has " + std::to_string(bits) + " bits a pixel";
    const std::uint64_t palette = bits > 8 ? 0 : colors ? colors : (1u << bits);
    const std::uint64_t rows = static_cast<std::uint64_t>(double_height / 2);
    const std::uint64_t color_stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t mask_stride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    if (bmp.size() < header + palette * 4 + (color_stride + mask_stride) * rows)
        return "the icon's bitmap is cut short";
    return std::nullopt;
}

// The IHDR chunk comes first: its dimensions are checked before any decoder sees the file, so a
// file that is only a header is refused for its size, as one with data is by the decoder.
Expected<ImageSize, std::string> png_size(std::span<const std::uint8_t> bytes) {
    if (!has_ihdr(bytes)) return undecodable("the PNG header is missing");
    ImageSize size{read32be(bytes.data() + 16), read32be(bytes.data() + 20)};
    if (auto refusal = image_size_refusal(size.width, size.height))
        return unexpected(std::move(*refusal));
    return size;
}

Expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    // Without a header the decoder says what is wrong.
    if (has_ihdr(bytes)) {
        if (auto size = png_size(bytes); !size) return unexpected(size.error());
    }
    auto image = detail::decode_image_pixels(bytes, ImageFormat::Png);
    // A size refusal stands even for a file cut short: it says more.
    if (image && !png_is_complete(bytes)) return undecodable("the PNG data is cut short");
    return image;
}

// An icon holds several sizes; a page gets the largest (then the deepest), whichever backend
// decodes it.
struct IconEntry {
    const std::uint8_t* entry;  // its 16 bytes in the directory
    std::span<const std::uint8_t> data;
};

Expected<IconEntry, std::string> largest_icon_entry(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHeader = 6, kEntry = 16;
    if (bytes.size() < kHeader) return undecodable("the icon header is cut short");
    const std::size_t count = read16le(bytes.data() + 4);
    if (count == 0) return undecodable("the icon holds no images");
    if (bytes.size() < kHeader + count * kEntry)
        return undecodable("the icon directory is cut short");
    const std::uint8_t* best = nullptr;
    std::uint64_t best_rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + kHeader + i * kEntry;
        const std::uint32_t size = read32le(entry + 8), offset = read32le(entry + 12);
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset)
            return undecodable("icon entry " + std::to_string(i + 1) + " lies outside the file");
        const std::uint64_t width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
        const std::uint64_t rank = (width * height << 16) | read16le(entry + 6);
        if (!best || rank > best_rank) {
            best = entry;
            best_rank = rank;
        }
    }
    return IconEntry{best, bytes.subspan(read32le(best + 12), read32le(best + 8))};
}

// A bitmap entry's own header gives its size, whatever the directory says.
Expected<ImageSize, std::string> icon_bitmap_size(std::span<const std::uint8_t> bmp) {
    if (auto refusal = icon_bitmap_refusal(bmp)) {
        if (refusal->starts_with("image is too large")) return unexpected(std::move(*refusal));
        return undecodable(*refusal);
    }
    return ImageSize{static_cast<std::int32_t>(read32le(bmp.data() + 4)),
                     static_cast<std::int32_t>(read32le(bmp.data() + 8)) / 2};
}

// An entry stored as PNG is decoded as one (gdk-pixbuf's icon loader refuses those); a bitmap
// entry goes to the backend as an icon of that entry alone.
Expected<Image, std::string> decode_ico(std::span<const std::uint8_t> bytes) {
    auto chosen = largest_icon_entry(bytes);
    if (!chosen) return unexpected(chosen.error());
    auto data = chosen->data;
    if (starts_with(data, kPngSignature)) return decode_png(data);
    if (auto size = icon_bitmap_size(data); !size) return unexpected(size.error());
    constexpr std::uint32_t kHeader = 6, kEntry = 16;
    std::vector<std::uint8_t> single = {0, 0, 1, 0, 1, 0};
    single.insert(single.end(), chosen->entry, chosen->entry + 12);
    const std::uint32_t offset = kHeader + kEntry;
    for (int shift = 0; shift < 32; shift += 8)
        single.push_back(static_cast<std::uint8_t>(offset >> shift));
    single.insert(single.end(), data.begin(), data.end());
    return detail::decode_image_pixels(single, ImageFormat::Ico);
}
}  // namespace

Expected<ImageSize, std::string> declared_image_size(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return unexpected(std::string("image bytes are empty"));
    if (starts_with(bytes, kPngSignature)) return png_size(bytes);
    if (!starts_with(bytes, kIcoSignature))
        return unexpected(std::string("image is neither PNG nor ICO"));
    auto chosen = largest_icon_entry(bytes);
    if (!chosen) return unexpected(chosen.error());
    if (starts_with(chosen->data, kPngSignature)) return png_size(chosen->data);
    return icon_bitmap_size(chosen->data);
}

Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return unexpected(std::string("image bytes are empty"));
    // Only the two formats pages need reach a decoder; the others are attack surface.
    Expected<Image, std::string> image = unexpected(std::string("image is neither PNG nor ICO"));
    if (starts_with(bytes, kPngSignature)) image = decode_png(bytes);
    if (starts_with(bytes, kIcoSignature)) image = decode_ico(bytes);
    if (!image) return image;
    // The page paid for what the headers said; a decoder that read them otherwise is refused.
    auto declared = declared_image_size(bytes);
    if (!declared || declared->width != image->width || declared->height != image->height)
        return undecodable("its pixels don't match its header");
    return image;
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
