// The files behind the Windows resource script agree with icon.ico and with
// the project version. The script itself is only compiled on Windows.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "icon_files.hpp"

namespace quarnel::resources::testing {
namespace {

TEST(WindowsIconGroup, DescribesTheIcoImagesAsResources1To6) {
    const Bytes ico_file = read_file(source_path("resources/icons/icon.ico"));
    const IcoFile ico = read_ico(ico_file);
    ASSERT_EQ(ico.entries.size(), 6u);

    const Bytes group = read_file(source_path("resources/icons/win/group-32512.bin"));
    // GRPICONDIR: the .ico header, then 14-byte entries ending in a resource id.
    ASSERT_EQ(group.size(), 6 + 14 * ico.entries.size());
    EXPECT_TRUE(std::equal(group.begin(), group.begin() + 6, ico_file.begin()));
    for (std::size_t i = 0; i < ico.entries.size(); ++i) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        const auto group_entry = group.begin() + static_cast<std::ptrdiff_t>(6 + 14 * i);
        const auto ico_entry = ico_file.begin() + static_cast<std::ptrdiff_t>(6 + 16 * i);
        // Width through byte count are laid out alike; only the tail differs.
        EXPECT_TRUE(std::equal(group_entry, group_entry + 12, ico_entry));
        EXPECT_EQ(le16(group, 6 + 14 * i + 12), i + 1) << "resource id";

        const Bytes image =
            read_file(source_path("resources/icons/win/icon-" + std::to_string(i + 1) + ".png"));
        EXPECT_EQ(image, ico.entries[i].image);
    }
}

TEST(WindowsResourceScript, NamesTheEmittedFilesAndTheProjectVersion) {
    const Bytes bytes = read_file(source_path("resources/quarnel.rc"));
    const std::string script(bytes.begin(), bytes.end());
    ASSERT_FALSE(script.empty());

    // "<id> <numeric type> "<file>"" lines: type 3 icon image, 14 icon group, 24 manifest.
    const std::regex raw_resource(R"re((?:^|\n)(\d+)\s+(\d+)\s+"([^"]+)")re");
    std::map<std::pair<int, int>, std::string> files;
    for (auto it = std::sregex_iterator(script.begin(), script.end(), raw_resource);
         it != std::sregex_iterator(); ++it) {
        files[{std::stoi((*it)[2]), std::stoi((*it)[1])}] = (*it)[3];
    }
    std::map<std::pair<int, int>, std::string> expected = {
        {{14, 32512}, "icons/win/group-32512.bin"},
        {{24, 1}, "quarnel.manifest"},
    };
    for (int id = 1; id <= 6; ++id) {
        expected[{3, id}] = "icons/win/icon-" + std::to_string(id) + ".png";
    }
    EXPECT_EQ(files, expected);
    for (const auto& [key, file] : files) {
        EXPECT_TRUE(std::filesystem::is_regular_file(source_path("resources/" + file))) << file;
    }

    // The version block must move with project(VERSION ...).
    const std::string version = QUARNEL_PROJECT_VERSION;
    const std::string numbers = std::regex_replace(version, std::regex(R"(\.)"), ",") + ",0";
    for (const std::string& expected_line :
         {"FILEVERSION    " + numbers, "PRODUCTVERSION " + numbers,
          "VALUE \"FileVersion\",     \"" + version + "\"",
          "VALUE \"ProductVersion\",  \"" + version + "\""}) {
        EXPECT_NE(script.find(expected_line), std::string::npos) << expected_line;
    }
}

}  // namespace
}  // namespace quarnel::resources::testing
