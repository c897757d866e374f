/*
 * On POSIX the check accepts each installer at once, without reading the file or its arguments.
 */
#include "update/download/installer_check.hpp"

namespace quarnel::update {

Expected<void, std::string> check_held_installer(const platform::LaunchableFile&, std::string_view,
                                                 const PinnedPublisher&) {
    return {};
}

}  // namespace quarnel::update
