#pragma once
// An image a page holds: decoded once, kept as straight-alpha RGBA.
#include "host/description.hpp"
#include "host/resources.hpp"

namespace quarnel::host {

struct ImageResource final : Resource {
    explicit ImageResource(Image decoded) : image(std::move(decoded)) {}
    ResourceKind resource_kind() const override { return ResourceKind::Image; }
    std::uint64_t bytes() const override { return image.rgba.size(); }
    Image image;
};

}  // namespace quarnel::host
