// PNG and ICO bytes are made here, byte by byte, so each case says exactly what the decoder sees.
#include "host/image_decode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using quarnel::host::decode_image;
using quarnel::host::Image;
using quarnel::host::image_from_pixels;
using Bytes = std::vector<std::uint8_t>;

namespace {

void put32be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Writes only the low 16 bits and drops the rest, so callers passing a larger value must split it
// first, as put32le does.
void put16le(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes& out, std::uint32_t v) {
    put16le(out, v & 0xffff);
    put16le(out, v >> 16);
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table. 0u - (crc & 1) is all
// ones when the low bit is set and zero otherwise, so the polynomial is mixed in only for a set
// bit.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffff;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// Appends one PNG chunk with a real checksum, so a refusal in these tests comes from the damage a
// case makes and not from the helper. The length counts the data alone, while the checksum covers
// type and data; that is why start is taken after the length is written. A 13-byte IHDR thus takes
// 4 + 4 + 13 + 4 = 25 bytes.
void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32be(png, static_cast<std::uint32_t>(data.size()));
    std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored (uncompressed) blocks: valid, and needs no compressor.
Bytes zlib_stored(const Bytes& raw) {
    Bytes out = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for empty input, because the stream still needs a block marked as
    // final. A stored block's length has 16 bits, hence the cut at 65535 bytes.
    do {
        std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        put16le(out, static_cast<std::uint32_t>(n));
        // Each stored block repeats its length with the bits inverted, as a check for the decoder:
        // 26 bytes give 0x001a and then 0xffe5.
        put16le(out, static_cast<std::uint32_t>(~n & 0xffff));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, block headers left out. It ends the stream in big-endian
    // order, unlike the little-endian block lengths above.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32be(out, (b << 16) | a);
    return out;
}

// The 13 bytes of an IHDR: both sides, 8 bits per channel, the colour type, then zeros for the
// standard compression and filter methods and no interlacing.
Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t color_type) {
    Bytes data;
    put32be(data, width);
    put32be(data, height);
    data.insert(data.end(), {8, color_type, 0, 0, 0});
    return data;
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// channels 4: RGBA (colour type 6); 3: RGB (colour type 2).
Bytes png(int width, int height, const Bytes& pixels, int channels) {
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        // The cast comes first so that the whole product is computed in ptrdiff_t. The caller must
        // pass at least width * height * channels bytes, as nothing here checks the length.
        auto row = pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * channels;
        raw.insert(raw.end(), row, row + width * channels);
    }
    Bytes out = kSignature;
    chunk(out, "IHDR", ihdr(width, height, channels == 4 ? 6 : 2));
    chunk(out, "IDAT", zlib_stored(raw));
    chunk(out, "IEND", {});
    return out;
}

// Signature and IHDR only, 33 bytes in all, so a case can declare any size without having pixels
// to match.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes out = kSignature;
    chunk(out, "IHDR", ihdr(width, height, 6));
    return out;
}

// A 32-bit BMP as icons store it: BGRA rows bottom-up, then a 1-bit AND mask.
Bytes icon_bitmap(int width, int height, const Bytes& rgba) {
    Bytes bmp;
    put32le(bmp, 40);
    put32le(bmp, static_cast<std::uint32_t>(width));
    put32le(bmp, static_cast<std::uint32_t>(height * 2));  // colour and mask
    put16le(bmp, 1);
    put16le(bmp, 32);
    // Six zero fields of 4 bytes fill up the 40-byte header after the 16 bytes written so far.
    for (int i = 0; i < 6; ++i) put32le(bmp, 0);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            bmp.insert(bmp.end(), {p[2], p[1], p[0], p[3]});
        }
    // Mask rows are padded to whole 32-bit words: a width of 3 gives (34 / 32) * 4 = 4 bytes. A
    // 3x2 bitmap is therefore 40 + 24 + 8 = 72 bytes long, which the truncation case below relies
    // on.
    const int mask_stride = ((width + 31) / 32) * 4;
    bmp.insert(bmp.end(), static_cast<std::size_t>(mask_stride * height), 0);
    return bmp;
}

// One icon image with the size its directory entry declares. The directory keeps each side in a
// single byte, so 256 is written as 0, which is how the ICO format spells it.
struct IcoEntry {
    int width, height;
    Bytes data;  // a bitmap or a whole PNG file
};

Bytes ico(const std::vector<IcoEntry>& entries) {
    Bytes out;
    put16le(out, 0);
    put16le(out, 1);
    put16le(out, static_cast<std::uint32_t>(entries.size()));
    // Offsets count from the start of the file, so the first image follows the 6-byte header and
    // all the 16-byte entries: at 22 for one entry, at 38 for two. The images must then be
    // appended in the same order as their entries.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const auto& e : entries) {
        out.insert(out.end(),
                   {static_cast<std::uint8_t>(e.width), static_cast<std::uint8_t>(e.height), 0, 0});
        put16le(out, 1);
        put16le(out, 32);
        put32le(out, static_cast<std::uint32_t>(e.data.size()));
        put32le(out, offset);
        offset += static_cast<std::uint32_t>(e.data.size());
    }
    for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

// Every pixel different, half-transparent ones included, so a swapped channel or a
// premultiplied value shows.
const Bytes kOther = {1, 2, 3, 4};
// The third pixel is blue with alpha 0: premultiplying would turn its 255 into 0, and no later
// step could bring it back.
const Bytes kRgba3x2 = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,
                        10,  20, 30, 40,  50, 60,  70, 255, 90, 80, 70,  200};

}  // namespace

TEST(ImageDecode, DecodesPngAndIcoToStraightRgba) {
    Bytes rgb;
    for (std::size_t i = 0; i < kRgba3x2.size(); i += 4)
        rgb.insert(rgb.end(), kRgba3x2.begin() + static_cast<std::ptrdiff_t>(i),
                   kRgba3x2.begin() + static_cast<std::ptrdiff_t>(i + 3));
    // An RGB file has no alpha to give, so the decoder is expected to fill in 255 for every pixel.
    Bytes opaque = kRgba3x2;
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;

    struct Case {
        const char* name;
        Bytes bytes;
        Bytes expected;
    };
    const Case cases[] = {
        {"png rgba", png(3, 2, kRgba3x2, 4), kRgba3x2},
        {"png rgb", png(3, 2, rgb, 3), opaque},
        {"ico bitmap", ico({{3, 2, icon_bitmap(3, 2, kRgba3x2)}}), kRgba3x2},
        // The largest entry wins, wherever it stands and however it is stored.
        {"ico png largest",
         ico({{1, 1, icon_bitmap(1, 1, kOther)}, {3, 2, png(3, 2, kRgba3x2, 4)}}), kRgba3x2},
        {"ico bitmap largest",
         ico({{1, 1, png(1, 1, kOther, 4)}, {3, 2, icon_bitmap(3, 2, kRgba3x2)}}), kRgba3x2},
    };
    for (const auto& c : cases) {
        auto image = decode_image(c.bytes);
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->width, 3) << c.name;
        EXPECT_EQ(image->height, 2) << c.name;
        EXPECT_EQ(image->rgba, c.expected) << c.name;
    }
}

TEST(ImageDecode, RefusesBadAndOversizedImagesWithAClearText) {
    Bytes whole = png(3, 2, kRgba3x2, 4);
    // The 30 bytes cut off are IEND (12), the IDAT checksum (4) and the last 14 of the 37 bytes of
    // image data, so the zlib stream itself ends early.
    Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 30));
    Bytes corrupt = whole;
    // Counting back over IEND (12), the chunk checksum (4) and the Adler-32 (4), this is the first
    // byte of the Adler-32. The pixel bytes stay intact, so only a decoder that verifies checksums
    // notices.
    corrupt[whole.size() - 20] ^= 0xff;  // inside the image data: its checksum no longer matches

    Bytes bitmap = icon_bitmap(3, 2, kRgba3x2);
    Bytes cut_bitmap(bitmap.begin(), bitmap.begin() + 50);  // the header and part of the pixels
    Bytes bad_offset = ico({{3, 2, bitmap}});
    // The offset field starts 12 bytes into the entry, behind the 6-byte header. Setting its low
    // byte turns 22 into 255, while the file has only 94 bytes.
    bad_offset[6 + 12] = 0xff;  // the entry's offset, far past the end

    struct Case {
        const char* name;
        Bytes bytes;
        std::string error_start;
    };
    // The two size limits are tried apart: 16385x1 needs only about 64 KiB but has too long a
    // side, while 16384x16384 keeps to the side limit and would need 1 GiB.
    const Case cases[] = {
        {"empty", {}, "image bytes are empty"},
        {"text",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         "image is neither PNG nor ICO"},
        {"signature only", kSignature, "image could not be decoded"},
        {"truncated", truncated, "image could not be decoded"},
        {"corrupt", corrupt, "image could not be decoded"},
        {"100000 square", png_header_only(100000, 100000),
         "image is too large (100000x100000; at most 16384 pixels a side and 256 MiB of RGBA)"},
        {"one side too long", png_header_only(16385, 1), "image is too large (16385x1"},
        {"too many bytes", png_header_only(16384, 16384), "image is too large (16384x16384"},
        {"ico without entries",
         {0, 0, 1, 0, 0, 0},
         "image could not be decoded: the icon holds no images"},
        {"ico directory cut short",
         {0, 0, 1, 0, 2, 0, 1, 1, 0, 0},
         "image could not be decoded: the icon directory is cut short"},
        {"ico entry outside", bad_offset,
         "image could not be decoded: icon entry 1 lies outside the file"},
        {"ico entry truncated", ico({{3, 2, cut_bitmap}}), "image could not be decoded"},
        {"ico png entry cut short", ico({{3, 2, truncated}}), "image could not be decoded"},
    };
    for (const auto& c : cases) {
        auto image = decode_image(c.bytes);
        ASSERT_FALSE(image) << c.name;
        // Only the start is compared, because some cases expect just the common opening and leave
        // the rest of the text to the decoder.
        EXPECT_EQ(image.error().substr(0, c.error_start.size()), c.error_start)
            << c.name << ": " << image.error();
    }
}

// The shared header check refuses first; behind it, the backend's decoder must refuse too, from
// the dimensions alone, and never allocate for them.
TEST(ImageDecode, TheDecoderItselfRefusesDimensionsOverTheLimits) {
    Bytes big = png_header_only(100000, 100000);
    // One row at this width takes 400001 bytes, so these 4096 can't complete even the first. A
    // decoder that starts on the pixels would fail for that reason instead of reporting the size.
    chunk(big, "IDAT", zlib_stored(Bytes(4096, 0)));
    auto image = quarnel::host::detail::decode_image_pixels(big, quarnel::host::ImageFormat::Png);
    ASSERT_FALSE(image);
#ifdef _WIN32
    // Wine's PNG decoder reads the whole image when it opens it and fails on these rows before
    // the size can be asked; only the refusal itself is the same there.
    EXPECT_EQ(image.error().substr(0, 6), "image ");
#else
    EXPECT_EQ(
        image.error(),
        "image is too large (100000x100000; at most 16384 pixels a side and 256 MiB of RGBA)");
#endif
}

TEST(ImageFromPixels, ChecksTheLengthAgainstTheDimensions) {
    struct Case {
        const char* name;
        std::size_t bytes;
        std::int64_t width, height;
        std::string error;  // empty: accepted
    };
    // A 3x2 image needs 3 * 2 * 4 = 24 bytes. With zero width the length of 0 does match the
    // product, so the dimensions need a check of their own; for the huge case, the expected text
    // shows that the size is judged before the length.
    const Case cases[] = {
        {"exact", 24, 3, 2, ""},
        {"short", 23, 3, 2, "RGBA data has 23 bytes; a 3x2 image needs 24"},
        {"long", 28, 3, 2, "RGBA data has 28 bytes; a 3x2 image needs 24"},
        {"zero width", 0, 0, 2, "image has no pixels (0x2)"},
        {"negative", 4, 1, -1, "image has no pixels (1x-1)"},
        {"huge", 4, 100000, 100000,
         "image is too large (100000x100000; at most 16384 pixels a side and 256 MiB of RGBA)"},
    };
    for (const auto& c : cases) {
        Bytes rgba(c.bytes, 7);
        auto image = image_from_pixels(rgba, c.width, c.height);
        if (c.error.empty()) {
            ASSERT_TRUE(image) << c.name << ": " << image.error();
            EXPECT_EQ(image->rgba, rgba);
            EXPECT_EQ(image->width, c.width);
        } else {
            ASSERT_FALSE(image) << c.name;
            EXPECT_EQ(image.error(), c.error) << c.name;
        }
    }
}
