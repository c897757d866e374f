// Which shell the package manager updates: the one dpkg installed, wherever its root is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/temp_dir.hpp"
#include "update/package_install.hpp"

namespace fs = std::filesystem;
using quarnel::update::installed_by_dpkg;

// No root is passed to installed_by_dpkg, so it has to follow from the running path:
// root/usr/bin/quarnel without the packaged /usr/bin/quarnel leaves root, and the list is looked
// for under that.
TEST(PackageInstall, OnlyTheExecutableDpkgListsAtThePackagedPathIsThePackages) {
    auto temp = quarnel::platform::temp_dir();
    ASSERT_TRUE(temp);
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path root = *temp / ("quarnel-dpkg-root-" + std::to_string(::getpid()));
    const fs::path list = root / "var/lib/dpkg/info/quarnel.list";
    struct Case {
        const char* name;
        const char* listed;  // dpkg's list of the package's files; nullptr: not installed
        fs::path running;
        bool packaged;
    };
    const char* kListed = "/.\n/usr\n/usr/bin\n/usr/bin/quarnel\n/usr/share/doc/quarnel\n";
    // Only the list is ever written, never the executables, so the answers rest on the paths and
    // the list's text. A listed path must match a whole line: /usr/bin/quarnel.old begins with the
    // packaged path but doesn't count.
    const Case cases[] = {
        {"installed in a root", kListed, root / "usr/bin/quarnel", true},
        {"a build folder", kListed, root / "build/quarnel", false},
        {"another program's path", kListed, root / "usr/local/bin/quarnel", false},
        {"a longer name", kListed, root / "usr/bin/xquarnel", false},
        {"the package isn't installed", nullptr, root / "usr/bin/quarnel", false},
        {"the list names other files", "/usr/bin/quarnel-helper\n/usr/share/quarnel\n",
         root / "usr/bin/quarnel", false},
        {"the path with more after it", "/usr/bin/quarnel.old\n", root / "usr/bin/quarnel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty root; otherwise the list from an earlier row would still
        // be there for the row that has none.
        fs::remove_all(root);
        fs::create_directories(list.parent_path());
        if (c.listed) std::ofstream(list) << c.listed;
        EXPECT_EQ(installed_by_dpkg(c.running, "/usr/bin/quarnel", "quarnel"), c.packaged);
    }
    // Another package's list doesn't count.
    fs::remove_all(root);
    fs::create_directories(list.parent_path());
    // The text is the one that counted as installed above; only the file's name differs, so the
    // name has to decide.
    std::ofstream(list.parent_path() / "other.list") << kListed;
    EXPECT_FALSE(installed_by_dpkg(root / "usr/bin/quarnel", "/usr/bin/quarnel", "quarnel"));
    // The checks since the folder was made are all EXPECTs, so a failing one still reaches this
    // cleanup.
    fs::remove_all(root);
}

// The test program runs from the build folder: its updates are its own.
TEST(PackageInstall, ABuildThatIsNotInstalledIsNotThePackages) {
    EXPECT_FALSE(quarnel::update::installed_from_package());
}
