// host:image.*: native images a page holds, as resources of its web view.
//   from_bytes  bytes payload (ArrayBuffer or typed array) of a PNG or ICO file -> {"rid"}
//   from_path   {path} absolute path of a PNG or ICO file                          -> {"rid"}
//   from_pixels {rgba: [0..255, ...], width, height} straight-alpha RGBA          -> {"rid"}
//   rgba        {rid} -> [0..255, ...] straight-alpha RGBA, rows top to bottom
//   size        {rid} -> {"width", "height"}
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/commands/host_command.hpp"
#include "host/commands/resource_args.hpp"
#include "host/image_decode.hpp"
#include "host/image_resource.hpp"

namespace quarnel::host::commands {

namespace {
// A compressed file is smaller than its pixels; nothing that decodes within the limits is larger.
constexpr std::uintmax_t kMaxImageFileBytes = static_cast<std::uintmax_t>(kMaxImageBytes);

HostCommandResult add_image(const HostCommandCall& c, Expected<Image, std::string> image) {
    if (!image) return unexpected(image.error());
    auto rid = c.app.resources(c.call.window_label)
                   ->add(std::make_shared<ImageResource>(std::move(image.value())));
    return json_text({{"rid", rid}});
}

HostCommandResult from_bytes(const HostCommandCall& c) {
    const auto* bytes = std::get_if<Bytes>(&c.call.payload);
    if (!bytes)
        return unexpected(std::string(
            "image.from_bytes takes the file's bytes as the payload (an ArrayBuffer or typed "
            "array)"));
    return add_image(c, decode_image(*bytes));
}

HostCommandResult from_path(const HostCommandCall& c) {
    auto it = c.args.find("path");
    if (it == c.args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return unexpected(std::string("path must be a non-empty string"));
    const auto& text = it->get_ref<const std::string&>();
    std::filesystem::path path(std::u8string(text.begin(), text.end()));
    if (!path.is_absolute()) return unexpected("path " + text + " is not absolute");
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) return unexpected("image file " + text + " can't be read: " + error.message());
    if (size > kMaxImageFileBytes) return unexpected("image file " + text + " is too large");
    std::ifstream file(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.eof() && file.fail()) return unexpected("image file " + text + " can't be read");
    auto image = decode_image(bytes);
    if (!image) return unexpected(text + ": " + image.error());
    return add_image(c, std::move(image));
}

Expected<std::int64_t, std::string> dimension(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer())
        return unexpected(std::string(key) + " must be an integer");
    return it->get<std::int64_t>();
}

HostCommandResult from_pixels(const HostCommandCall& c) {
    auto width = dimension(c.args, "width");
    if (!width) return unexpected(width.error());
    auto height = dimension(c.args, "height");
    if (!height) return unexpected(height.error());
    auto it = c.args.find("rgba");
    if (it == c.args.end() || !it->is_array())
        return unexpected(std::string("rgba must be an array of numbers from 0 to 255"));
    // Dimensions first: an absurd claim is refused before the array is copied.
    if (auto refusal = image_size_refusal(*width, *height)) return unexpected(*refusal);
    Bytes rgba;
    rgba.reserve(it->size());
    for (const auto& value : *it) {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
            return unexpected(std::string("rgba must be an array of numbers from 0 to 255"));
        rgba.push_back(static_cast<std::uint8_t>(value.get<std::uint64_t>()));
    }
    return add_image(c, image_from_pixels(std::move(rgba), *width, *height));
}

HostCommandResult rgba(const HostCommandCall& c) {
    auto image = resource_arg<ImageResource>(c, "rid", "image");
    if (!image) return unexpected(image.error());
    return json_text(image.value()->image.rgba);
}

HostCommandResult size(const HostCommandCall& c) {
    auto image = resource_arg<ImageResource>(c, "rid", "image");
    if (!image) return unexpected(image.error());
    const Image& pixels = image.value()->image;
    return json_text({{"width", pixels.width}, {"height", pixels.height}});
}

constexpr HostCommand kCommands[] = {
    {"from_bytes", &from_bytes},
    {"from_path", &from_path},
    {"from_pixels", &from_pixels},
    {"rgba", &rgba},
    {"size", &size},
};
}  // namespace

std::span<const HostCommand> image_commands() { return kCommands; }

}  // namespace quarnel::host::commands
