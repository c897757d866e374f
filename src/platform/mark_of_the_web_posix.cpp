#include <sys/xattr.h>

#include <utility>

#include "platform/mark_of_the_web.hpp"

namespace quarnel::platform {

bool mark_of_the_web(const std::filesystem::path& file, const WebSource& source) {
    bool kept = true;
    // The names the freedesktop.org common extended attributes give them, which file managers
    // show and browsers write.
    for (auto [name, address] : {std::pair{"user.xdg.origin.url", source.url},
                                 std::pair{"user.xdg.referrer.url", source.referrer}}) {
        std::string recorded = recorded_address(address);
        if (recorded.empty()) continue;
        // Not through a link: the file is the download's own, just written.
        if (::lsetxattr(file.c_str(), name, recorded.data(), recorded.size(), 0) != 0) {
            kept = false;
        }
    }
    return kept;
}

}  // namespace quarnel::platform
