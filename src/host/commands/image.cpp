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

// The page pays for an image's pixels before it holds them, and before they are decoded: the
// charge comes from what the file's headers declare.
Expected<ResourceId, std::string> hold(ResourceTable& table, ResourceTable::Page page, Image image,
                                       Charge paid) {
    return table.add_for(
        page, std::make_shared<ImageResource>(share_image(std::move(image), std::move(paid))));
}

void settle(const Responder& responder, const Expected<ResourceId, std::string>& rid) {
    if (rid)
        responder.resolve(json_text({{"rid", *rid}}));
    else
        responder.reject(rid.error());
}

// Decoded on the app's background thread: a small file can declare a quarter of a gigabyte of
// pixels, and seconds of work, which the UI thread never waits for. The answer goes through the
// responder, which hands it to the UI thread.
void from_bytes(const HostCommandCall& c, const Responder& responder) {
    const auto* bytes = std::get_if<Bytes>(&c.call.payload);
    if (!bytes) {
        responder.reject(
            "image.from_bytes takes the file's bytes as the payload (an ArrayBuffer or typed "
            "array)");
        return;
    }
    auto table = c.app.resources(c.call.window_label);
    auto size = declared_image_size(*bytes);
    if (!size) {
        responder.reject(size.error());
        return;
    }
    auto charge = table->charge(ResourceKind::Image, size->rgba_bytes());
    if (!charge) {
        responder.reject(charge.error());
        return;
    }
    auto work = [table, page = table->page(), file = *bytes,
                 paid = std::make_shared<Charge>(std::move(*charge)), responder](std::stop_token) {
        auto image = decode_image(file);
        if (!image)
            responder.reject(image.error());
        else
            settle(responder, hold(*table, page, std::move(image.value()), std::move(*paid)));
    };
    if (!c.app.run_in_background(std::move(work)))
        responder.reject("too many images are being read; try again when they are done");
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
        auto size = bytes ? declared_image_size(*bytes) : unexpected(std::string());
        if (!size) {
            responder.reject(refused);
            return;
        }
        auto charge = table->charge(ResourceKind::Image, size->rgba_bytes());
        if (!charge) {
            responder.reject(charge.error());
            return;
        }
        auto image = decode_image(*bytes);
        if (!image)
            responder.reject(refused);
        else
            settle(responder, hold(*table, page, std::move(image.value()), std::move(*charge)));
    };
    if (!c.app.run_in_background(std::move(work)))
        responder.reject("too many files are being read; try again when they are done");
}

HostCommandResult from_pixels(const HostCommandCall& c) {
    auto width = integer_arg(c.args, "width", 1, kMaxImageSide);
    if (!width) return unexpected(width.error());
    auto height = integer_arg(c.args, "height", 1, kMaxImageSide);
    if (!height) return unexpected(height.error());
    // Dimensions first: an absurd claim, or one past what the page may hold, is refused before
    // the list is read.
    if (auto refusal = image_size_refusal(*width, *height)) return unexpected(*refusal);
    auto table = c.app.resources(c.call.window_label);
    auto charge = table->charge(ResourceKind::Image, ImageSize{*width, *height}.rgba_bytes());
    if (!charge) return unexpected(charge.error());
    auto rgba = byte_list_arg(c.args, "rgba", ImageSize{*width, *height}.rgba_bytes());
    if (!rgba) return unexpected(rgba.error());
    auto image = image_from_pixels(std::move(*rgba), *width, *height);
    if (!image) return unexpected(image.error());
    auto rid = hold(*table, table->page(), std::move(image.value()), std::move(*charge));
    if (!rid) return unexpected(rid.error());
    return json_text({{"rid", *rid}});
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
    auto image = resource_arg<ImageResource>(c, "rid");
    if (!image) return unexpected(image.error());
    const Image& pixels = *image.value()->image;
    if (pixels.rgba.size() > kMaxRgbaReplyBytes)
        return unexpected("image " + std::to_string(pixels.width) + "x" +
                          std::to_string(pixels.height) + " is too large to read back (at most " +
                          std::to_string(kMaxRgbaReplyBytes / 4) + " pixels)");
    return byte_list(pixels.rgba);
}

HostCommandResult size(const HostCommandCall& c) {
    auto image = resource_arg<ImageResource>(c, "rid");
    if (!image) return unexpected(image.error());
    const Image& pixels = *image.value()->image;
    return json_text({{"width", pixels.width}, {"height", pixels.height}});
}

constexpr HostCommand kCommands[] = {
    {"from_bytes", nullptr, &from_bytes},
    {"from_path", nullptr, &from_path},
    {"from_pixels", &from_pixels},
    {"rgba", &rgba},
    {"size", &size},
};
}  // namespace

std::span<const HostCommand> image_commands() { return kCommands; }

}  // namespace quarnel::host::commands
