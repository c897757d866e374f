// Which path texts image.from_path opens at all, decided before anything touches the disk: one
// table per system's rules, each checkable on either system.
#include "host/commands/image_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quarnel::host::commands::is_plain_local_path;
using quarnel::platform::path_rules::PathStyle;

struct Case {
    std::string path;
    bool opened;
};

TEST(ImageFilePath, WindowsOpensOnlyPlainPathsOnADrive) {
    const Case cases[] = {
        {"C:\\icons\\app.png", true},
        {"c:/icons/app.png", true},
        {"D:\\console.png", true},
        {"C:\\icons\\con-tact.png", true},
        // Shares: Windows signs in to the server with the person's credentials.
        {"\\\\server\\share\\app.png", false},
        {"//server/share/app.png", false},
        {"\\/server\\share\\app.png", false},
        {"\\\\server@SSL@443\\DavWWWRoot\\app.png", false},
        // Device and raw namespaces.
        {"\\\\?\\C:\\icons\\app.png", false},
        {"\\\\?\\UNC\\server\\share\\app.png", false},
        {"\\\\.\\PhysicalDrive0", false},
        {"\\??\\C:\\app.png", false},
        // Devices by name, in any folder, with or without an extension.
        {"C:\\icons\\CON", false},
        {"C:\\nul.png", false},
        {"C:\\icons\\Com1.png", false},
        {"C:\\icons\\COM\xc2\xb9.png", false},
        {"C:\\LPT9\\app.png", false},
        {"C:\\icons\\aux .png", false},
        {"C:\\CONIN$", false},
        // Streams.
        {"C:\\icons\\app.png:hidden", false},
        {"C:\\icons\\app.png::$DATA", false},
        // Not absolute on a drive.
        {"C:app.png", false},
        {"\\icons\\app.png", false},
        {"icons\\app.png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_plain_local_path(PathStyle::windows, c.path), c.opened) << c.path;
}

TEST(ImageFilePath, PosixOpensNothingOfTheKernelsOrTheDevices) {
    const Case cases[] = {
        {"/home/someone/app.png", true},
        {"/devices/app.png", true},
        {"/procfs.png", true},
        {"/home/someone/proc/app.png", true},
        {"/proc/self/pagemap", false},
        {"/proc", false},
        {"//proc/self/status", false},
        {"/./proc/self/status", false},
        {"/tmp/../proc/self/status", false},
        {"/sys/kernel/notes", false},
        {"/dev/zero", false},
        {"/dev/", false},
        {"relative/app.png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_plain_local_path(PathStyle::posix, c.path), c.opened) << c.path;
}

}  // namespace
