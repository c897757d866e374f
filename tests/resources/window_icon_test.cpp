// The default window icon compiled into the binary is the icon's 16 px image.

#include <gtest/gtest.h>

#include "icon_files.hpp"
#include "resources/default_window_icon.hpp"

namespace quarnel::resources::testing {
namespace {

TEST(DefaultWindowIcon, IsThe16PixelImageOfTheIcoPixelForPixel) {
    const auto embedded = default_window_icon_rgba();
    // Both checks end the test before the loop runs: 16 x 16 pixels of 4 bytes make 1024 bytes,
    // and the coordinates reported below rely on a width of 16.
    ASSERT_EQ(kDefaultWindowIconSize, 16);
    ASSERT_EQ(embedded.size(), 1024u);

    const IcoFile ico = read_ico(read_file(source_path("resources/icons/icon.ico")));
    ASSERT_FALSE(ico.entries.empty());
    ASSERT_EQ(ico.entries.front().width, 16);
    const DecodedImage decoded = decode_png(ico.entries.front().image);
    ASSERT_TRUE(decoded.error.empty()) << decoded.error;
    ASSERT_EQ(decoded.width, 16);
    ASSERT_EQ(decoded.height, 16);
    // Equal sizes let one index serve both buffers in the loop.
    ASSERT_EQ(decoded.rgba.size(), embedded.size());

    int mismatches = 0;
    // Each step is one RGBA pixel: i = 68 is pixel 17, so a fault there is reported at x=1 y=1.
    for (std::size_t i = 0; i < embedded.size(); i += 4) {
        const std::size_t pixel = i / 4;
        for (std::size_t c = 0; c < 4; ++c) {
            if (embedded[i + c] != decoded.rgba[i + c]) {
                ++mismatches;
                ADD_FAILURE() << "pixel x=" << pixel % 16 << " y=" << pixel / 16 << " channel "
                              << "RGBA"[c] << ": embedded " << int{embedded[i + c]} << ", ico "
                              << int{decoded.rgba[i + c]};
            }
        }
        // Tested after a whole pixel, so the count can reach 12: 8 before the pixel and 4 within
        // it.
        if (mismatches > 8) break;  // the first few locate the fault
    }
}

}  // namespace
}  // namespace quarnel::resources::testing
