#include "host/commands/image_file.hpp"

#include <string>

#include "host/browser/download_name.hpp"

namespace quarnel::host::commands {

namespace {

using platform::path_rules::PathStyle;

bool is_separator(PathStyle style, char c) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

// Each non-empty component of `path`.
template <class Visit>
bool every_component(PathStyle style, std::string_view path, Visit visit) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(style, path[end])) ++end;
        auto component = path.substr(start, end - start);
        if (!component.empty() && !visit(component)) return false;
        start = end + 1;
    }
    return true;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool plain_windows_path(std::string_view path) {
    // "C:\" first: this rules out shares, "\\?\", "\\.\", "\??\" and paths rooted on the
    // current drive, whatever separators they use.
    if (path.size() < 3 || !is_drive_letter(path[0]) || path[1] != ':' ||
        !is_separator(PathStyle::windows, path[2]))
        return false;
    return every_component(PathStyle::windows, path.substr(3), [](std::string_view component) {
        // A colon names a stream ("icon.png:hidden") or a device ("COM1:").
        return component.find(':') == std::string_view::npos &&
               !browser::is_windows_device_name(component);
    });
}

bool plain_posix_path(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    // On the normalized text, so that "/./proc" and "/a/../proc" are caught too.
    const std::string normal = platform::path_rules::normalize(PathStyle::posix, path);
    for (std::string_view special : {"/proc", "/sys", "/dev"}) {
        if (normal == special || normal.starts_with(std::string(special) + "/")) return false;
    }
    return true;
}

}  // namespace

bool is_plain_local_path(PathStyle style, std::string_view path) {
    return style == PathStyle::windows ? plain_windows_path(path) : plain_posix_path(path);
}

}  // namespace quarnel::host::commands
