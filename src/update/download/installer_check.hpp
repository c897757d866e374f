#pragma once
// The last checks on the installer file, made through the handle that the launch uses.
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/launchable_file.hpp"
#include "update/download/authenticode.hpp"

namespace quarnel::update {

// Windows: the held file's SHA-256 is still `expected_sha256` (nothing swapped it between the
// download and the hold) and its Authenticode signature is valid and the pinned publisher's.
// POSIX: nothing more to check; the file was held from its creation and Linux installers carry
// no Authenticode signature.
Expected<void, std::string> check_held_installer(const platform::LaunchableFile& file,
                                                 std::string_view expected_sha256,
                                                 const PinnedPublisher& publisher);

}  // namespace quarnel::update
