// The Win32 frame of the web windows: sizes in physical pixels, state changes and the events
// the window-state plug-in records. Runs under Wine with an X display (Wine makes no windows
// without one); sizes stay within a 1024 × 768 desktop, the smallest Wine gives.
#include "host/win32/frame.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace quarnel::host;
using quarnel::host::win32::Frame;
using quarnel::host::win32::FrameHooks;
using quarnel::host::win32::FrameSettings;

constexpr const wchar_t* kClass = L"QuarnelFrameTest";

// Empties this thread's message queue without blocking. Posted messages reach the window procedure
// only when something dispatches them, so a test that depends on one must call this before it
// checks the result.
void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Rounds to the nearest pixel, halves away from zero: 450 at scale 1.25 is 562.5 and gives 563.
std::uint32_t physical(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(logical * scale));
}

class FrameTest : public ::testing::Test {
  protected:
    // Runs once, before the first test, since a window class has to be registered before a window
    // can be made from it.
    static void SetUpTestSuite() { ASSERT_TRUE(Frame::register_class(kClass, nullptr, nullptr)); }

    void SetUp() override {
        FrameHooks hooks;
        // Keeps events in the order they arrive, so tests can compare whole sequences and not just
        // single events.
        hooks.event = [this](const WindowEvent& event) { events_.push_back(event); };
        auto made = Frame::create(FrameSettings{.window_class = kClass,
                                                .title = "Quarnel \xE2\x80\x94 \xC3\xBC",
                                                .inner_width = 600,
                                                .inner_height = 450,
                                                .min_inner_size = std::pair(300.0, 200.0),
                                                .resizable = true},
                                  std::move(hooks));
        // Wine makes windows only on an X display: run the test program under Xvfb.
        ASSERT_TRUE(made) << made.error() << " (DISPLAY is "
                          << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "unset") << ")";
        frame_ = std::move(*made);
        // Expected sizes are worked out from the scale the window really has, so the tests don't
        // depend on the desktop's DPI setting.
        scale_ = frame_->scale_factor();
    }

    std::vector<WindowEvent::Kind> kinds() const {
        std::vector<WindowEvent::Kind> result;
        for (const auto& event : events_) result.push_back(event.kind);
        return result;
    }

    std::unique_ptr<Frame> frame_;
    std::vector<WindowEvent> events_;
    double scale_ = 1.0;
};

TEST_F(FrameTest, OpensHiddenWithItsTitleAndTheLogicalClientSizeScaled) {
    EXPECT_EQ(frame_->title(), "Quarnel \xE2\x80\x94 \xC3\xBC");
    // The settings are logical and the answer is physical: at scale 1.5, 600 × 450 reads back as
    // 900 × 675.
    EXPECT_EQ(frame_->inner_size(), (Size{physical(600, scale_), physical(450, scale_)}));
    EXPECT_FALSE(frame_->is_visible());
    EXPECT_TRUE(frame_->is_decorated());
    EXPECT_FALSE(frame_->is_fullscreen());
    EXPECT_FALSE(frame_->is_maximized());
    frame_->show_and_focus();
    EXPECT_TRUE(frame_->is_visible());
}

TEST_F(FrameTest, SetsAndReadsBackPhysicalGeometry) {
    // Sizes here are physical and must stay above the scaled 300 × 200 minimum, or they would be
    // raised to it. The x of -5 checks that a window partly off the screen isn't pushed back.
    const struct {
        Size inner;
        Position outer;
    } cases[] = {
        {{500, 400}, {10, 20}},
        {{700, 550}, {0, 0}},
        {{320, 600}, {-5, 30}},
    };
    for (const auto& c : cases) {
        frame_->set_inner_size(c.inner);
        frame_->set_outer_position(c.outer);
        // Both are read after both setters have run, so a move that disturbed the size would show
        // up here.
        EXPECT_EQ(frame_->inner_size(), c.inner);
        EXPECT_EQ(frame_->outer_position(), c.outer);
    }
}

TEST_F(FrameTest, KeepsTheMinimumClientSize) {
    // Below the minimum in both directions; at scale 1 the result is 300 × 200.
    frame_->set_inner_size(Size{100, 100});
    EXPECT_EQ(frame_->inner_size(), (Size{physical(300, scale_), physical(200, scale_)}));
}

TEST_F(FrameTest, FullscreenCoversTheMonitorBorderlessAndComesBack) {
    frame_->show_and_focus();
    // Sets a known size and place first, because leaving fullscreen has to bring back exactly
    // these.
    frame_->set_inner_size(Size{640, 480});
    frame_->set_outer_position(Position{40, 30});
    auto monitors = frame_->monitors();
    ASSERT_FALSE(monitors.empty());
    const Monitor& screen = monitors.front();

    frame_->set_fullscreen(true);
    EXPECT_TRUE(frame_->is_fullscreen());
    EXPECT_EQ(frame_->outer_position(), screen.position);
    // The client area equals the whole monitor, which leaves no room for a border or title bar.
    EXPECT_EQ(frame_->inner_size(), screen.size);

    frame_->set_fullscreen(false);
    EXPECT_FALSE(frame_->is_fullscreen());
    EXPECT_TRUE(frame_->is_decorated());
    EXPECT_EQ(frame_->inner_size(), (Size{640, 480}));
    EXPECT_EQ(frame_->outer_position(), (Position{40, 30}));
}

TEST_F(FrameTest, WithoutDecorationsTheClientAreaIsTheWholeWindow) {
    frame_->set_decorations(false);
    EXPECT_FALSE(frame_->is_decorated());
    RECT outer{};
    GetWindowRect(frame_->hwnd(), &outer);
    // With no frame around it, the client area must be as large as the window rectangle that
    // Windows itself reports.
    EXPECT_EQ(frame_->inner_size(), (Size{static_cast<std::uint32_t>(outer.right - outer.left),
                                          static_cast<std::uint32_t>(outer.bottom - outer.top)}));
    frame_->set_decorations(true);
    EXPECT_TRUE(frame_->is_decorated());
    // `outer` still holds the borderless measurement; the returning title bar has to take its
    // height out of the client area.
    EXPECT_LT(frame_->inner_size().height, static_cast<std::uint32_t>(outer.bottom - outer.top));
}

TEST_F(FrameTest, MonitorsAreReportedInPhysicalPixels) {
    auto monitors = frame_->monitors();
    ASSERT_FALSE(monitors.empty());
    EXPECT_EQ(monitors.front().position, (Position{0, 0}));  // the primary monitor comes first
    // These metrics describe the primary monitor, so they fit the first entry only.
    EXPECT_EQ(monitors.front().size,
              (Size{static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                    static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))}));
    EXPECT_GT(monitors.front().scale_factor, 0.0);
}

TEST_F(FrameTest, ReportsMovesAndResizesOnceReportingStartsThenCloseAndDestroy) {
    frame_->set_outer_position(Position{5, 5});
    EXPECT_TRUE(events_.empty());  // nothing before the window is complete

    frame_->start_reporting();
    frame_->set_outer_position(Position{60, 70});
    frame_->set_inner_size(Size{700, 500});
    frame_->set_inner_size(Size{700, 500});  // no change: no event
    // Three calls give two events, as the repeated size adds none. ASSERT guards the indexing
    // below: with fewer events, events_[1] would read past the end.
    ASSERT_EQ(kinds(), (std::vector{WindowEvent::Kind::Moved, WindowEvent::Kind::Resized}));
    EXPECT_EQ(events_[0].position, (Position{60, 70}));
    EXPECT_EQ(events_[1].size, (Size{700, 500}));

    events_.clear();
    frame_->close();
    // Lets any messages left by close run before the events are compared; the request has to come
    // before the destruction.
    pump();
    EXPECT_EQ(kinds(),
              (std::vector{WindowEvent::Kind::CloseRequested, WindowEvent::Kind::Destroyed}));
    // The Frame object outlives its window, so its getters must still answer once the handle is
    // gone.
    EXPECT_EQ(frame_->hwnd(), nullptr);
    EXPECT_EQ(frame_->inner_size(), Size{});  // a destroyed window answers with defaults
}

}  // namespace
