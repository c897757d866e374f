// Images a page makes from a file's bytes: read from the headers and paid for before anything is
// decoded, decoded off the calling thread, held once however many items show them.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/image_decode.hpp"
#include "host/image_resource.hpp"
#include "test_app.hpp"

namespace {

using quarnel::host::Bytes;
using quarnel::host::Invoke;
using quarnel::host::PageLimits;
using quarnel::host::Responder;
using quarnel::testing::TestApp;
using Json = nlohmann::json;

void put32be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Chunk checksums are left zero: the headers are read before any decoder checks them.
void chunk(Bytes& png, const char* type, const Bytes& data) {
    put32be(png, static_cast<std::uint32_t>(data.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32be(png, 0);
}

// A few hundred bytes that declare width x height RGBA pixels: a decompression bomb as far as
// anyone who decodes first and counts after is concerned.
Bytes declaring(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32be(header, width);
    put32be(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", Bytes(256, 0));
    chunk(png, "IEND", {});
    return png;
}

// A 2x1 RGBA PNG.
const Bytes kPng = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                    0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,
                    0x00, 0x00, 0x00, 0xf4, 0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44,
                    0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x64, 0x62, 0x66, 0x61, 0x65, 0x63, 0xe7,
                    0x00, 0x00, 0x00, 0x81, 0x00, 0x25, 0x98, 0x75, 0xd0, 0x9f, 0x00, 0x00, 0x00,
                    0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct Answer {
    bool ok = false;
    std::string text;
    std::thread::id thread;
};

std::future<Answer> from_bytes(TestApp& t, Bytes bytes) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    t.core->dispatch_host_command(
        Invoke{"host:image.from_bytes", std::move(bytes), "main", "https://example.test/",
               Responder([promise](bool ok, std::string text) {
                   promise->set_value({ok, text, std::this_thread::get_id()});
               })},
        "not found");
    return answer;
}

TEST(ImageSizeFromHeaders, IsWhatTheDecoderGivesOrItsRefusal) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string size_or_error;
    };
    const Case cases[] = {
        {"png", kPng, "2x1"},
        {"bomb", declaring(16384, 4096), "16384x4096"},
        {"too large", declaring(16384, 4097),
         "image is too large (16384x4097; at most 16384 pixels a side and 256 MiB of RGBA)"},
        {"no pixels", declaring(0, 5), "image has no pixels (0x5)"},
        {"signature only", Bytes(kPng.begin(), kPng.begin() + 8),
         "image could not be decoded: the PNG header is missing"},
        {"empty", {}, "image bytes are empty"},
        {"text", {'G', 'I', 'F', '8', '9', 'a'}, "image is neither PNG nor ICO"},
    };
    for (const auto& c : cases) {
        auto size = quarnel::host::declared_image_size(c.bytes);
        EXPECT_EQ(
            size ? std::to_string(size->width) + "x" + std::to_string(size->height) : size.error(),
            c.size_or_error)
            << c.name;
    }
}

TEST(ImageFromBytes, DecodesOffTheCallingThreadAndRefusesABombPastTheBudgetBeforeDecoding) {
    auto t = TestApp::make(PageLimits{.image_bytes = 64 << 20});
    t.add_window("main");
    auto made = from_bytes(t, kPng).get();
    ASSERT_TRUE(made.ok) << made.text;
    EXPECT_NE(made.thread, std::this_thread::get_id());

    // Decoded, the data would be refused as cut short: the budget comes first, and settles at
    // once.
    auto bomb = from_bytes(t, declaring(16384, 4096)).get();
    EXPECT_FALSE(bomb.ok);
    EXPECT_EQ(bomb.text, "the page's images take too much memory (at most 64 MiB of RGBA)");
    EXPECT_EQ(bomb.thread, std::this_thread::get_id());
    auto too_large = from_bytes(t, declaring(20000, 1)).get();
    EXPECT_EQ(too_large.text,
              "image is too large (20000x1; at most 16384 pixels a side and 256 MiB of RGBA)");

    // Within the budget it is decoded, and what can't be decoded is refused for that.
    auto cut_short = from_bytes(t, declaring(1024, 1024)).get();
    EXPECT_FALSE(cut_short.ok);
    EXPECT_EQ(cut_short.text.substr(0, 26), "image could not be decoded") << cut_short.text;
    EXPECT_EQ(from_bytes(t, Bytes{}).get().text, "image bytes are empty");
}

// An image being decoded is paid for already: a second one the budget can't also hold is refused
// while the first still waits for the background thread. The budget holds one 2x1 image.
TEST(ImageFromBytes, AnImageBeingDecodedCountsAndWorkForAPageThatWentIsDropped) {
    auto t = TestApp::make(PageLimits{.image_bytes = 12});
    auto main = t.add_window("main");
    std::latch started(1), release(1);
    ASSERT_TRUE(t.app.run_in_background([&](std::stop_token) {
        started.count_down();
        release.wait();
    }));
    started.wait();
    auto first = from_bytes(t, kPng);
    auto refused = from_bytes(t, kPng).get();
    EXPECT_EQ(refused.text, "the page's images take too much memory (at most 0 MiB of RGBA)");

    t.core->on_window_event(
        *main, quarnel::host::WindowEvent{quarnel::host::WindowEvent::Kind::PageReplaced, {}, {}});
    // The next page has its whole budget, whatever the last one left waiting.
    auto next = from_bytes(t, kPng);
    release.count_down();
    EXPECT_EQ(first.get().text, "the page is gone");
    auto made = next.get();
    EXPECT_TRUE(made.ok) << made.text;
    EXPECT_FALSE(from_bytes(t, kPng).get().ok);
}

}  // namespace
