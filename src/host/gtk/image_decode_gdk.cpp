// Decoding through gdk-pixbuf's loader, which reports the header's dimensions before it takes
// memory for the pixels; an image over the limits is stopped there.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "host/gtk/gobject_ptr.hpp"
#include "host/image_decode.hpp"

namespace quarnel::host::detail {

using gtk::GErrorPtr;
using gtk::GObjectPtr;

namespace {
// Filled by on_size_prepared while the loader parses the header, and read by decode_image_pixels
// after the loader is closed. It must live as long as the loader can still emit the signal.
struct HeaderSize {
    gint width = 0;
    gint height = 0;
    bool refused = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* header = static_cast<HeaderSize*>(data);
    header->width = width;
    header->height = height;
    header->refused = image_size_refusal(width, height).has_value();
    // A zero size makes the loaders give up before allocating the pixel buffer.
    if (header->refused) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Expects what decode_image_pixels checks first: 8-bit RGB with at least three channels. The
// result is tightly packed RGBA, whatever the source's channel count and row padding.
Image copy_pixels(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    Image image{.width = width, .height = height, .rgba = {}};
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* out = image.rgba.data();
    for (int y = 0; y < height; ++y) {
        // Rows start stride bytes apart, which can be more than width * channels. With 5 RGB
        // pixels per row and a stride of 16, pixel (2, 1) is read at 16 + 2 * 3 = 22 and written
        // at (5 + 2) * 4 = 28.
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, out += 4) {
            const guint8* p = row + static_cast<std::ptrdiff_t>(x) * channels;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = alpha ? p[3] : 0xff;  // gdk-pixbuf keeps alpha straight, as Image does
        }
    }
    return image;
}
}  // namespace

Expected<Image, std::string> decode_image_pixels(std::span<const std::uint8_t> bytes,
                                                 ImageFormat format) {
    GError* raw_error = nullptr;
    GObjectPtr<GdkPixbufLoader> loader(
        gdk_pixbuf_loader_new_with_type(format == ImageFormat::Png ? "png" : "ico", &raw_error));
    // When the loader was made, raw_error is still null and can be handed to the write below.
    GErrorPtr error(raw_error);
    if (!loader)
        return unexpected("no decoder for this image format: " +
                          std::string(error ? error->message : "unknown"));
    HeaderSize header;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &header);

    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
    error.reset(raw_error);
    // GLib wants a null error slot for each new call, and the old error now belongs to the smart
    // pointer. After a failed write, close gets no slot at all, so the write's message, the first
    // cause, is the one reported.
    raw_error = nullptr;
    // Close in every case: a loader left open complains when it is finalized.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
    if (written) error.reset(raw_error);
    // This comes before the general failure test because a refused image usually fails in the
    // loader as well, and the size is the more useful reason to give.
    if (header.refused) return unexpected(*image_size_refusal(header.width, header.height));
    if (!written || !closed)
        return unexpected("image could not be decoded: " +
                          std::string(error ? error->message : "corrupt or truncated data"));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!pixbuf) return unexpected(std::string("image could not be decoded: no pixels"));
    // The copy goes by the pixbuf's own dimensions, which need not equal those announced in the
    // header, so the limits are applied to them too.
    if (auto refusal =
            image_size_refusal(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)))
        return unexpected(std::move(*refusal));
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_n_channels(pixbuf) < 3)
        return unexpected(std::string("image could not be decoded: unexpected pixel layout"));
    // The pixbuf goes away with the loader on return, hence a copy.
    return copy_pixels(pixbuf);
}

}  // namespace quarnel::host::detail
