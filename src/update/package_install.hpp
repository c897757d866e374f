#pragma once
// Whether the running shell is the one the Linux package installed: the package manager updates
// that one, and it runs no program it downloads itself.
#include <filesystem>
#include <string_view>

namespace quarnel::update {

// `running` is the executable's real path. True when it is `packaged_path` (absolute, the path
// the package installs the shell at) below some root folder (/ for a system install, another
// for `dpkg --root`) and dpkg's list of the files of `package` in that root names it.
[[nodiscard]] bool installed_by_dpkg(const std::filesystem::path& running,
                                     std::string_view packaged_path, std::string_view package);

// The running shell was installed from this build's package. Always false on Windows, whose
// setup program is what the update runs. Linux: when the system can't say which executable runs,
// the answer is whether the package is installed at all, so that a packaged shell never runs a
// download on a guess.
[[nodiscard]] bool installed_from_package();

}  // namespace quarnel::update
