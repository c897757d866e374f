/*
 * Turns an RGBA image into an icon handle: it checks the size, copies the pixels into a 32-bit
 * colour bitmap, adds a blank mask and lets the system combine them. A failed step gives an empty
 * pointer, and both bitmaps are freed on return.
 */
#include "host/win32/icon.hpp"

#include <vector>

namespace quarnel::host::win32 {

namespace {
struct ObjectDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, ObjectDelete>;
}  // namespace

IconPtr icon_from(const Image& image) {
    // The copy loop trusts this check: the DIB holds width * height * 4 bytes, so a longer rgba
    // would write past it. The cast makes the product std::size_t rather than int.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return nullptr;
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // rows top to bottom, as the image keeps them
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    BitmapPtr color(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;
    // Icons take straight alpha in BGRA order.
    auto* out = static_cast<std::uint8_t*>(bits);
    // Swaps red and blue: RGBA 10, 20, 30, 255 is stored as 30, 20, 10, 255.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i];
        out[i + 3] = image.rgba[i + 3];
    }
    // An all-zero mask: the alpha channel alone decides what shows.
    std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((image.width + 15) / 16) * 2 *
                                        image.height);
    // CreateBitmap expects rows padded to 16 bits, so a 17-pixel row takes (17 + 15) / 16 * 2 = 4
    // bytes.
    BitmapPtr mask(CreateBitmap(image.width, image.height, 1, 1, mask_bits.data()));
    if (!mask) return nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color.get();
    info.hbmMask = mask.get();
    return IconPtr(CreateIconIndirect(&info));  // copies both bitmaps
}

}  // namespace quarnel::host::win32
