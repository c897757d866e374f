/*
 * Finds the running executable through /proc and looks its path up in dpkg's file list. The root
 * folder is what remains when the packaged path is cut off the end of the running path, and it
 * tells where the list lies. When the running path can't be read, the list under / decides alone.
 */
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>

#include "update/package_install.hpp"
#include "update_config.hpp"

namespace quarnel::update {

namespace {
// What dpkg keeps of an installed package: one absolute path a line.
bool dpkg_lists(const std::filesystem::path& root, std::string_view packaged_path,
                std::string_view package) {
    // A list that can't be opened yields no lines, so the answer is then false.
    std::ifstream list(root / "var/lib/dpkg/info" / (std::string(package) + ".list"));
    std::string line;
    while (std::getline(list, line)) {
        if (line == packaged_path) return true;
    }
    return false;
}
}  // namespace

bool installed_by_dpkg(const std::filesystem::path& running, std::string_view packaged_path,
                       std::string_view package) {
    std::string text = running.string();
    if (packaged_path.empty() || packaged_path.front() != '/' || !text.ends_with(packaged_path)) {
        return false;
    }
    // With a packaged path of /usr/bin/app, running /mnt/r/usr/bin/app gives the root /mnt/r, and
    // running /usr/bin/app leaves an empty text, which means /.
    std::filesystem::path root(text.substr(0, text.size() - packaged_path.size()));
    if (root.empty()) root = "/";
    return dpkg_lists(root, packaged_path, package);
}

bool installed_from_package() {
    std::array<char, 4096> buffer{};
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink cuts a long path without an error, so a result that fills the space counts as
    // unreadable.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1) {
        return dpkg_lists("/", update_config::kPackagedExecutable, update_config::kPackageName);
    }
    std::string running(buffer.data(), static_cast<std::size_t>(length));
    // The package was upgraded under the running shell: it is still the packaged one.
    constexpr std::string_view kReplaced = " (deleted)";
    if (running.ends_with(kReplaced)) running.resize(running.size() - kReplaced.size());
    return installed_by_dpkg(running, update_config::kPackagedExecutable,
                             update_config::kPackageName);
}

}  // namespace quarnel::update
