// The app's icon compiled in for the pages the shell makes is the 128 px icon file, byte for byte.

#include "resources/app_icon.hpp"

#include <gtest/gtest.h>

#include "icon_files.hpp"

namespace quarnel::resources::testing {
namespace {

TEST(AppIcon, IsThe128PixelPngFileByteForByte) {
    const auto embedded = app_icon_png();
    const Bytes file = read_file(source_path("resources/icons/128x128.png"));
    ASSERT_EQ(Bytes(embedded.begin(), embedded.end()), file);
    const DecodedImage decoded = decode_png(file);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_EQ(decoded.width, 128);
    EXPECT_EQ(decoded.height, 128);
}

}  // namespace
}  // namespace quarnel::resources::testing
