#pragma once
// A GdkPixbuf over a shared image's pixels: it holds the image, never a copy of its pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "host/description.hpp"
#include "host/gtk/gobject_ptr.hpp"

namespace quarnel::host::gtk {

// nullptr for an image whose pixels don't match its size.
inline GObjectPtr<GdkPixbuf> shared_pixbuf(const SharedImage& image) {
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4)
        return nullptr;
    auto holder = std::make_unique<SharedImage>(image);
    GBytes* bytes = g_bytes_new_with_free_func(
        image->rgba.data(), image->rgba.size(),
        [](gpointer held) { std::unique_ptr<SharedImage>(static_cast<SharedImage*>(held)); },
        holder.release());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, image->width, image->height, image->width * 4));
    g_bytes_unref(bytes);  // the pixbuf holds its own reference
    return pixbuf;
}

}  // namespace quarnel::host::gtk
