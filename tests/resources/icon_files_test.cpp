// The icon files made by scripts/make-icons, read as the platforms read them.

#include "icon_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace quarnel::resources::testing {
namespace {

// Every icon image is an 8-bit RGBA PNG of the given size that decodes, and
// shows the drawing: opaque in the middle, transparent in the corner.
void expect_icon_png(const Bytes& png, int size) {
    // A decoder may expand other PNG formats to RGBA, so the stored depth and colour type are
    // checked on the raw header first.
    const PngHeader header = png_header(png);
    ASSERT_TRUE(header.signature_ok) << "not a PNG with IHDR first";
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, 6) << "RGBA";

    const DecodedImage image = decode_png(png);
    // A failed ASSERT leaves only this helper, and the calling test goes on. Stopping here matters
    // because the pixels are empty after a failed decode and the lookups below would run outside
    // them.
    ASSERT_TRUE(image.error.empty()) << image.error;
    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    const auto alpha_at = [&](int x, int y) {
        // Four bytes a pixel with alpha last: at size 16 the middle pixel (8, 8) has its alpha at
        // (8 * 16 + 8) * 4 + 3 = 547.
        return image.rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3];
    };
    EXPECT_EQ(alpha_at(size / 2, size / 2), 255);
    EXPECT_EQ(alpha_at(0, 0), 0);
}

// Entries must follow the order of kSizes, and their images must lie in that same order behind the
// directory. Gaps between images are accepted, overlaps are not.
TEST(IconIco, HoldsSixRgbaPngsFrom16To256InOrder) {
    const Bytes file = read_file(source_path("resources/icons/icon.ico"));
    ASSERT_FALSE(file.empty());
    const IcoFile ico = read_ico(file);
    EXPECT_EQ(ico.reserved, 0);
    EXPECT_EQ(ico.type, 1) << "1 = icon, 2 = cursor";

    constexpr int kSizes[] = {16, 24, 32, 48, 64, 256};
    // Equal counts also keep kSizes[i] within its bounds in the loop.
    ASSERT_EQ(ico.entries.size(), std::size(kSizes));
    // A six-byte header and 16 bytes for each entry: with six entries the first image may start at
    // 102 at the earliest.
    std::uint64_t end_of_previous = 6 + 16 * ico.entries.size();
    for (std::size_t i = 0; i < ico.entries.size(); ++i) {
        const int size = kSizes[i];
        const IcoEntry& entry = ico.entries[i];
        SCOPED_TRACE("entry " + std::to_string(i) + ", " + std::to_string(size) + " px");
        const int stored = size == 256 ? 0 : size;  // one byte: 0 stands for 256
        EXPECT_EQ(entry.width, stored);
        EXPECT_EQ(entry.height, stored);
        EXPECT_EQ(entry.colour_count, 0);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bit_count, 32);
        ASSERT_FALSE(entry.image.empty()) << "image lies outside the file";
        EXPECT_GE(entry.offset, end_of_previous) << "image overlaps the directory or another";
        end_of_previous = std::uint64_t{entry.offset} + entry.size;
        expect_icon_png(entry.image, size);
    }
}

// The @2x file holds twice the size in its name, hence 256 for 128x128@2x.
TEST(BundlePngs, HaveTheSizeTheirNameSays) {
    const std::map<std::string, int> files = {
        {"resources/icons/32x32.png", 32},
        {"resources/icons/128x128.png", 128},
        {"resources/icons/128x128@2x.png", 256},
    };
    for (const auto& [name, size] : files) {
        SCOPED_TRACE(name);
        expect_icon_png(read_file(source_path(name)), size);
    }
}

// Walks the file entry by entry: a four-byte type, a big-endian length that includes these eight
// bytes, then a PNG. Each type in the table must occur exactly once, in whatever order.
TEST(IconIcns, IsAChainOfPngEntriesCoveringEveryMacSize) {
    // PNG-capable ICNS types and the pixel size each must hold.
    const std::map<std::string, int> kTypes = {
        {"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"icp6", 64},   {"ic07", 128},
        {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
    };
    const Bytes file = read_file(source_path("resources/icons/icon.icns"));
    // A missing file reads as empty and stops here, before the header is read.
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "icns");
    EXPECT_EQ(be32(file, 4), file.size()) << "header length must be the file's length";

    std::set<std::string> seen;
    std::size_t at = 8;
    // Fewer than eight bytes left can't hold an entry header. They end the loop and show up in the
    // comparison of at with the file size after it.
    while (at + 8 <= file.size()) {
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t length = be32(file, at + 4);
        SCOPED_TRACE("entry " + type);
        // A length of 0 would keep the walk at the same place forever, and one below 8 would make
        // the PNG's range end before it starts.
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, file.size()) << "entry runs past the end";
        const auto known = kTypes.find(type);
        ASSERT_NE(known, kTypes.end()) << "unexpected entry type";
        EXPECT_TRUE(seen.insert(type).second) << "entry type repeated";
        const Bytes png(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        file.begin() + static_cast<std::ptrdiff_t>(at + length));
        expect_icon_png(png, known->second);
        // The length covers header and data, so an entry of length 500 at 8 is followed by one at
        // 508.
        at += length;
    }
    EXPECT_EQ(at, file.size()) << "trailing bytes after the last entry";
    EXPECT_EQ(seen.size(), kTypes.size()) << "some sizes are missing";
}

// Catches a drawing or script change committed without its regenerated files,
// and output that differs from run to run.
TEST(MakeIcons, RemakesTheCommittedFilesByteForByte) {
    namespace fs = std::filesystem;
    // mkdtemp writes the unique name over the six X in this string, so the string must be writable
    // and the path is taken from it only afterwards.
    std::string folder = (fs::temp_directory_path() / "quarnel-make-icons-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const fs::path out = folder;
    // The single quotes keep a path with spaces together as one shell argument.
    const std::string command = "'" + source_path("scripts/make-icons").string() + "' --out '" +
                                out.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const fs::path committed = source_path("resources/icons");
    int compared = 0;
    // The walk covers what the script made and looks up the same relative path among the committed
    // files. One that isn't committed reads as empty, so it differs from a made file with content.
    for (const auto& made : fs::recursive_directory_iterator(out)) {
        if (!made.is_regular_file()) continue;
        const fs::path relative = fs::relative(made.path(), out);
        SCOPED_TRACE(relative.string());
        EXPECT_TRUE(read_file(made.path()) == read_file(committed / relative))
            << "differs from the committed file; run scripts/make-icons";
        ++compared;
    }
    fs::remove_all(out);
    // With nothing made, the loop would compare nothing and the test would pass; the count
    // prevents that.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace quarnel::resources::testing
