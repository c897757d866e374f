#pragma once
// Window icons made from the description's straight-alpha RGBA image.
#include <windows.h>

#include <memory>

#include "host/description.hpp"

namespace quarnel::host::win32 {

struct IconDestroy {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroy>;

// Empty when the image is not a whole RGBA picture.
IconPtr icon_from(const Image& image);

}  // namespace quarnel::host::win32
