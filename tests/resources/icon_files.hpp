#pragma once

// Reading the committed icon files for the tests: whole files, integers of
// either byte order, PNG images (header fields and decoded pixels) and the
// directory of an .ico file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel::resources::testing {

using Bytes = std::vector<std::uint8_t>;

std::filesystem::path source_path(const std::string& relative);
Bytes read_file(const std::filesystem::path& path);

std::uint16_t le16(const Bytes& b, std::size_t at);
std::uint32_t le32(const Bytes& b, std::size_t at);
std::uint32_t be32(const Bytes& b, std::size_t at);

// Fields of a PNG's IHDR chunk, read straight from the bytes.
struct PngHeader {
    bool signature_ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;  // 6 = RGBA
};
PngHeader png_header(const Bytes& png);

// Decoded by gdk-pixbuf into tightly packed RGBA rows, top to bottom,
// alpha not premultiplied. Empty pixels if decoding failed.
struct DecodedImage {
    int width = 0;
    int height = 0;
    Bytes rgba;
    std::string error;
};
DecodedImage decode_png(const Bytes& png);

// One ICONDIRENTRY of an .ico file, with the image bytes it points at.
struct IcoEntry {
    int width = 0;  // as stored: 0 means 256
    int height = 0;
    int colour_count = 0;
    int reserved = 0;
    int planes = 0;
    int bit_count = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    Bytes image;  // empty if size/offset point outside the file
};
struct IcoFile {
    int reserved = -1;
    int type = -1;
    std::vector<IcoEntry> entries;
};
IcoFile read_ico(const Bytes& file);

}  // namespace quarnel::resources::testing
