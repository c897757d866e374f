/*
 * Parses icon files from byte vectors and turns PNG data into plain pixels through gdk-pixbuf. The
 * integer readers use checked access and throw std::out_of_range past the end, so the parsers test
 * sizes before they read. Malformed content shows in the result instead: a default header, an
 * error text, or entries that are absent or have no image. Images copied out of an .ico file can
 * go straight to the two PNG functions.
 */
#include "icon_files.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

namespace quarnel::resources::testing {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes ownership of the GError and frees it once its text is copied into the returned string.
// Null gives the fixed text.
std::string take_message(GError* raw) {
    ErrorPtr error(raw);
    return error ? error->message : "unknown error";
}

}  // namespace

std::filesystem::path source_path(const std::string& relative) {
    return std::filesystem::path(QUARNEL_SOURCE_DIR) / relative;
}

// A file that can't be opened gives an empty vector, just as an empty file does.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    // The low half comes first: the bytes 20 01 00 00 (hex) give 0x0120 and 0, together 288.
    return static_cast<std::uint32_t>(le16(b, at)) |
           (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    // Each byte is widened to unsigned before the shift, since 0x80 or more moved up by 24 bits
    // would not fit an int.
    return (static_cast<std::uint32_t>(b.at(at)) << 24) |
           (static_cast<std::uint32_t>(b.at(at + 1)) << 16) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 8) | b.at(at + 3);
}

PngHeader png_header(const Bytes& png) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    PngHeader header;
    // Signature, then IHDR must be the first chunk: length 13, type, data.
    if (png.size() < 8 + 8 + 13 || std::memcmp(png.data(), kSignature, 8) != 0 ||
        be32(png, 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return header;
    }
    header.signature_ok = true;
    // IHDR's data starts at 16, after 8 bytes of signature, 4 of length and 4 of type. Width and
    // height take four bytes each, which puts the bit depth at 24; the size check above covers all
    // of these.
    header.width = be32(png, 16);
    header.height = be32(png, 20);
    header.bit_depth = png[24];
    header.colour_type = png[25];
    return header;
}

DecodedImage decode_png(const Bytes& png) {
    DecodedImage image;
    GError* raw_error = nullptr;
    std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(
        gdk_pixbuf_loader_new_with_type("png", &raw_error));
    if (!loader) {
        image.error = take_message(raw_error);
        return image;
    }
    // A failed write has already closed the loader, so the close is skipped then. Closing tells
    // the loader that no more data comes and can itself report an incomplete image.
    if (!gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error) ||
        !gdk_pixbuf_loader_close(loader.get(), &raw_error)) {
        image.error = take_message(raw_error);
        return image;
    }
    // The loader owns the pixbuf; it lives as long as the loader.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    // The copy below takes four bytes a pixel, so any other layout is refused here.
    if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) != 4 ||
        !gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        image.error = "not decoded as 8-bit RGBA";
        return image;
    }
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    // Rows may be padded to the rowstride; copy only the pixels of each row.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.rgba.reserve(row_bytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        image.rgba.insert(image.rgba.end(), row, row + row_bytes);
    }
    return image;
}

IcoFile read_ico(const Bytes& file) {
    IcoFile ico;
    // Too short for the six-byte header: reserved and type stay at -1.
    if (file.size() < 6) return ico;
    ico.reserved = le16(file, 0);
    ico.type = le16(file, 2);
    const int count = le16(file, 4);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
        // The count comes from the file. When it promises more entries than there are bytes for,
        // the list ends early and is shorter than the count.
        if (at + 16 > file.size()) break;
        IcoEntry entry{file[at],           file[at + 1],        file[at + 2],
                       file[at + 3],       le16(file, at + 4),  le16(file, at + 6),
                       le32(file, at + 8), le32(file, at + 12), {}};
        // The sum is made in 64 bits: an offset of 0xFFFFFFFF and a size of 2 would wrap to 1 in
        // 32 bits and pass. An entry that fails is still listed, with an empty image.
        if (std::uint64_t{entry.offset} + entry.size <= file.size()) {
            entry.image.assign(file.begin() + entry.offset,
                               file.begin() + entry.offset + entry.size);
        }
        ico.entries.push_back(std::move(entry));
    }
    return ico;
}

}  // namespace quarnel::resources::testing
