#pragma once
// An image a page holds: decoded once, kept as straight-alpha RGBA.
#include <string_view>
#include <utility>

#include "host/description.hpp"
#include "host/resources.hpp"

namespace quarnel::host {

// The pixels carry the page's charge for them (one image, its bytes), so that the page pays for
// them once however many menu items and tray icons show them, until the last of those goes.
inline SharedImage share_image(Image image, Charge charge) {
    struct Paid {
        Image image;
        Charge charge;
    };
    auto paid = std::make_shared<Paid>(Paid{std::move(image), std::move(charge)});
    return SharedImage(paid, &paid->image);
}

struct ImageResource final : Resource {
    static constexpr std::string_view kKindName = "image";
    explicit ImageResource(SharedImage pixels) : image(std::move(pixels)) {}
    std::optional<ResourceKind> counted_as() const override { return std::nullopt; }
    SharedImage image;  // never null
};

}  // namespace quarnel::host
