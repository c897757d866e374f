// Runs the shell's own installer download as the self-update does, without a web view, so a
// test under Wine can follow the update path from the download to the installed new version.
// Prints each reported percentage on its own line; exits 0 once the installer has started.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "update/download/installer_download.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs(
            "usage: update_path_driver <installer url> <sha-256> <extra CA file> "
            "<publisher certificate sha-256>\n",
            stderr);
        return 2;
    }
    quarnel::update::DownloadSettings settings;
    settings.extra_ca_file = argv[3];
    settings.publisher = {argv[4], "Quarnel test publisher"};
    const quarnel::update::ProgressSink progress = [](std::uint32_t percent) {
        std::printf("%u\n", static_cast<unsigned>(percent));
    };
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    const auto launched =
        quarnel::update::download_installer(progress, argv[1], argv[2], cancel, settings);
    std::fflush(stdout);
    if (!launched) {
        std::fprintf(stderr, "%s\n", launched.error().c_str());
        return 1;
    }
    return 0;
}
