// host:image.*: native images a page holds, as resources of its web view.
//   from_bytes  bytes payload (ArrayBuffer or typed array) of a PNG or ICO file -> {"rid"}
//   from_path   {path} absolute path of a PNG or ICO file on a local disk         -> {"rid"}
//   from_pixels {rgba: [0..255, ...], width, height} straight-alpha RGBA          -> {"rid"}
//   rgba        {rid} -> [0..255, ...] straight-alpha RGBA, rows top to bottom
//   size        {rid} -> {"width", "height"}
#include <algorithm>
#include <string>

#include "host/commands/args.hpp"
#include "host/commands/image_file.hpp"
#include "host/image_decode.hpp"
#include "host/image_resource.hpp"

namespace quarnel::host::commands {

namespace {
// A compressed file is smaller than its pixels; nothing that decodes within the limits is larger.
constexpr std::uint64_t kMaxImageFileBytes = static_cast<std::uint64_t>(kMaxImageBytes);
// rgba answers with a JSON list of numbers, some four times the pixels' size as text and far
// more once the page has parsed it; larger images can't be read back.
constexpr std::size_t kMaxRgbaReplyBytes = std::size_t{4} << 20;

HostCommandResult add_image(const HostCommandCall& c, Expected<Image, std::string> image) {
    if (!image) return unexpected(image.error());
    auto rid = c.app.resources(c.call.window_label)
                   ->add(std::make_shared<ImageResource>(std::move(image.value())));
    if (!rid) return unexpected(rid.error());
    return json_text({{"rid", *rid}});
}

HostCommandResult from_bytes(const HostCommandCall& c) {
    const auto* bytes = std::get_if<Bytes>(&c.call.payload);
    if (!bytes)
        return unexpected(std::string(
            "image.from_bytes takes the file's bytes as the payload (an ArrayBuffer or typed "
            "array)"));
    return add_image(c, decode_image(*bytes));
}

// The file is read and decoded on the app's background thread; the answer follows from there.
// Every way the file can fail gives the same text, so that a page can't probe for files.
void from_path(const HostCommandCall& c, const Responder& responder) {
    auto path = text_arg(c.args, "path");
    if (!path) {
        responder.reject(path.error());
        return;
    }
    std::string refused = "image file " + *path + " can't be read as a PNG or ICO image";
    if (!is_plain_local_path(platform::path_rules::kNativePathStyle, *path)) {
        responder.reject(std::move(refused));
        return;
    }
    auto table = c.app.resources(c.call.window_label);
    auto work = [table, page = table->page(), path = std::move(*path), refused,
                 responder](std::stop_token stop) {
        auto bytes = read_regular_file(path, kMaxImageFileBytes, stop);
        if (!bytes) {
            responder.reject(refused);
            return;
        }
        auto image = decode_image(*bytes);
        if (!image) {
            responder.reject(refused);
            return;
        }
        auto rid = table->add_for(page, std::make_shared<ImageResource>(std::move(image.value())));
        if (!rid) {
            responder.reject(rid.error());
            return;
        }
        responder.resolve(json_text({{"rid", *rid}}));
    };
    if (!c.app.run_in_background(std::move(work)))
        responder.reject("too many files are being read; try again when they are done");
}

HostCommandResult from_pixels(const HostCommandCall& c) {
    auto width = integer_arg(c.args, "width", 1, kMaxImageSide);
    if (!width) return unexpected(width.error());
    auto height = integer_arg(c.args, "height", 1, kMaxImageSide);
    if (!height) return unexpected(height.error());
    // Dimensions first: an absurd claim is refused before the list is read.
    if (auto refusal = image_size_refusal(*width, *height)) return unexpected(*refusal);
    const auto* list = find_arg(c.args, "rgba");
    if (!list || !list->is_array())
        return unexpected(std::string("rgba must be a list of whole numbers from 0 to 255"));
    Bytes rgba;
    rgba.reserve(std::min<std::size_t>(list->size(), static_cast<std::size_t>(kMaxImageBytes)));
    for (const auto& value : *list) {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
            return unexpected(std::string("rgba must be a list of whole numbers from 0 to 255"));
        rgba.push_back(static_cast<std::uint8_t>(value.get<std::uint64_t>()));
    }
    return add_image(c, image_from_pixels(std::move(rgba), *width, *height));
}

// Written out directly: a JSON value of the list would take many times its size in memory.
std::string byte_list(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 4 + 2);
    text += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(bytes[i]);
    }
    text += ']';
    return text;
}

HostCommandResult rgba(const HostCommandCall& c) {
    auto image = resource_arg<ImageResource>(c, "rid", "image");
    if (!image) return unexpected(image.error());
    const Image& pixels = image.value()->image;
    if (pixels.rgba.size() > kMaxRgbaReplyBytes)
        return unexpected("image " + std::to_string(pixels.width) + "x" +
                          std::to_string(pixels.height) + " is too large to read back (at most " +
                          std::to_string(kMaxRgbaReplyBytes / 4) + " pixels)");
    return byte_list(pixels.rgba);
}

HostCommandResult size(const HostCommandCall& c) {
    auto image = resource_arg<ImageResource>(c, "rid", "image");
    if (!image) return unexpected(image.error());
    const Image& pixels = image.value()->image;
    return json_text({{"width", pixels.width}, {"height", pixels.height}});
}

constexpr HostCommand kCommands[] = {
    {"from_bytes", &from_bytes},
    {"from_path", nullptr, &from_path},
    {"from_pixels", &from_pixels},
    {"rgba", &rgba},
    {"size", &size},
};
}  // namespace

std::span<const HostCommand> image_commands() { return kCommands; }

}  // namespace quarnel::host::commands
