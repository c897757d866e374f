// The Win32 frame of the web windows: sizes in physical pixels, state changes and the events
// the window-state plug-in records. Runs under Wine with an X display (Wine makes no windows
// without one); sizes stay within a 1024 × 768 desktop, the smallest Wine gives.
#include "host/win32/frame.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "host/core/geometry_tracker.hpp"
#include "host/win32/theme.hpp"

namespace {

using namespace quarnel::host;
using quarnel::host::win32::Frame;
using quarnel::host::win32::FrameHooks;
using quarnel::host::win32::FrameSettings;

constexpr const wchar_t* kClass = L"QuarnelFrameTest";

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

std::uint32_t physical(double logical, double scale) {
    return static_cast<std::uint32_t>(std::lround(logical * scale));
}

class FrameTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Frame::register_class(kClass, nullptr, nullptr)); }

    void SetUp() override {
        FrameHooks hooks;
        hooks.event = [this](const WindowEvent& event) { events_.push_back(event); };
        // What the window core makes of the frame's word, as the web window passes it on.
        hooks.geometry = [this](bool state_changed) {
            for (const auto& event : geometry_.update(frame_->outer_position(),
                                                      frame_->inner_size(), state_changed))
                events_.push_back(event);
        };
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
        scale_ = frame_->scale_factor();
    }

    std::vector<WindowEvent::Kind> kinds() const {
        std::vector<WindowEvent::Kind> result;
        for (const auto& event : events_) result.push_back(event.kind);
        return result;
    }

    std::unique_ptr<Frame> frame_;
    std::vector<WindowEvent> events_;
    quarnel::host::core::GeometryTracker geometry_;
    double scale_ = 1.0;
};

TEST_F(FrameTest, OpensHiddenWithItsTitleAndTheLogicalClientSizeScaled) {
    EXPECT_EQ(frame_->title(), "Quarnel \xE2\x80\x94 \xC3\xBC");
    EXPECT_EQ(frame_->inner_size(), (Size{physical(600, scale_), physical(450, scale_)}));
    EXPECT_FALSE(frame_->is_visible());
    EXPECT_TRUE(frame_->is_decorated());
    EXPECT_FALSE(frame_->is_fullscreen());
    EXPECT_FALSE(frame_->is_maximized());
    frame_->show_and_focus();
    EXPECT_TRUE(frame_->is_visible());
}

TEST_F(FrameTest, SetsAndReadsBackPhysicalGeometry) {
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
        EXPECT_EQ(frame_->inner_size(), c.inner);
        EXPECT_EQ(frame_->outer_position(), c.outer);
    }
}

TEST_F(FrameTest, KeepsTheMinimumClientSize) {
    frame_->set_inner_size(Size{100, 100});
    EXPECT_EQ(frame_->inner_size(), (Size{physical(300, scale_), physical(200, scale_)}));
}

TEST_F(FrameTest, FullscreenCoversTheMonitorBorderlessAndComesBack) {
    frame_->show_and_focus();
    frame_->set_inner_size(Size{640, 480});
    frame_->set_outer_position(Position{40, 30});
    auto monitors = frame_->monitors();
    ASSERT_FALSE(monitors.empty());
    const Monitor& screen = monitors.front();

    frame_->set_fullscreen(true);
    EXPECT_TRUE(frame_->is_fullscreen());
    EXPECT_EQ(frame_->outer_position(), screen.position);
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
    EXPECT_EQ(frame_->inner_size(), (Size{static_cast<std::uint32_t>(outer.right - outer.left),
                                          static_cast<std::uint32_t>(outer.bottom - outer.top)}));
    frame_->set_decorations(true);
    EXPECT_TRUE(frame_->is_decorated());
    EXPECT_LT(frame_->inner_size().height, static_cast<std::uint32_t>(outer.bottom - outer.top));
}

TEST_F(FrameTest, MonitorsAreReportedInPhysicalPixels) {
    auto monitors = frame_->monitors();
    ASSERT_FALSE(monitors.empty());
    const Monitor& primary = monitors.front();
    EXPECT_EQ(primary.position, (Position{0, 0}));  // the primary monitor comes first
    EXPECT_EQ(primary.size, (Size{static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                                  static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))}));
    EXPECT_GT(primary.scale_factor, 0.0);
    EXPECT_TRUE(primary.primary);
    EXPECT_EQ(primary.name.rfind("\\\\.\\DISPLAY", 0), 0u) << primary.name;
    // The work area is what SystemParametersInfo gives for the primary monitor.
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(primary.work_area, (Rect{{work.left, work.top},
                                       {static_cast<std::uint32_t>(work.right - work.left),
                                        static_cast<std::uint32_t>(work.bottom - work.top)}}));
}

TEST_F(FrameTest, TheClientAreaLiesInsideTheFrameWhateverTheDecorations) {
    frame_->set_inner_size(Size{500, 400});
    frame_->set_outer_position(Position{30, 40});
    for (bool decorated : {true, false}) {
        frame_->set_decorations(decorated);
        Position inner = frame_->inner_position(), outer = frame_->outer_position();
        Size inner_size = frame_->inner_size(), outer_size = frame_->outer_size();
        RECT window{};
        GetWindowRect(frame_->hwnd(), &window);
        EXPECT_EQ(outer_size, (Size{static_cast<std::uint32_t>(window.right - window.left),
                                    static_cast<std::uint32_t>(window.bottom - window.top)}));
        if (decorated) {
            EXPECT_GT(inner.y, outer.y);  // below the title bar
            EXPECT_GT(outer_size.height, inner_size.height);
        } else {
            EXPECT_EQ(inner, outer);
            EXPECT_EQ(inner_size, outer_size);
        }
        EXPECT_GE(inner.x, outer.x);
        EXPECT_LE(inner.x + static_cast<int>(inner_size.width),
                  outer.x + static_cast<int>(outer_size.width));
        EXPECT_LE(inner.y + static_cast<int>(inner_size.height),
                  outer.y + static_cast<int>(outer_size.height));
    }
}

TEST_F(FrameTest, FlagsFollowWhatTheSystemSaysOfTheWindow) {
    HWND hwnd = frame_->hwnd();
    auto ex_style = [&](LONG_PTR add) {
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | add);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool WindowFlags::*flag;
        bool before;
    } cases[] = {
        {"disabled", [&] { EnableWindow(hwnd, FALSE); }, &WindowFlags::enabled, true},
        {"topmost", [&] { SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
         &WindowFlags::always_on_top, false},
        {"tool window", [&] { ex_style(WS_EX_TOOLWINDOW); }, &WindowFlags::skip_taskbar, false},
        {"close greyed",
         [&] { EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); },
         &WindowFlags::closable, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_->flags().*c.flag, c.before) << c.what;
        c.change();
        EXPECT_EQ(frame_->flags().*c.flag, !c.before) << c.what;
    }
    // Neither hiding the frame nor disabling changed what the window offers.
    frame_->set_decorations(false);
    WindowFlags flags = frame_->flags();
    EXPECT_TRUE(flags.resizable);
    EXPECT_TRUE(flags.maximizable);
    EXPECT_TRUE(flags.minimizable);
    EXPECT_FALSE(flags.on_all_workspaces);

    // A window of fixed size can't be maximized either.
    auto fixed = Frame::create(FrameSettings{.window_class = kClass,
                                             .title = "fixed",
                                             .min_inner_size = std::nullopt,
                                             .resizable = false},
                               {});
    ASSERT_TRUE(fixed);
    EXPECT_FALSE((*fixed)->flags().resizable);
    EXPECT_FALSE((*fixed)->flags().maximizable);
    EXPECT_TRUE((*fixed)->flags().minimizable);
}

TEST_F(FrameTest, FocusMovesBetweenWindowsWithEvents) {
    frame_->show_and_focus();
    pump();
    EXPECT_TRUE(frame_->flags().focused);
    ASSERT_FALSE(kinds().empty());
    EXPECT_EQ(kinds().back(), WindowEvent::Kind::Focused);

    std::vector<WindowEvent::Kind> other_kinds;
    FrameHooks hooks;
    hooks.event = [&](const WindowEvent& event) { other_kinds.push_back(event.kind); };
    auto other = Frame::create(
        FrameSettings{.window_class = kClass, .title = "other", .min_inner_size = std::nullopt},
        std::move(hooks));
    ASSERT_TRUE(other);
    events_.clear();
    (*other)->show_and_focus();
    pump();
    EXPECT_FALSE(frame_->flags().focused);
    EXPECT_TRUE((*other)->flags().focused);
    EXPECT_EQ(kinds(), (std::vector{WindowEvent::Kind::Unfocused}));
    EXPECT_EQ(other_kinds.back(), WindowEvent::Kind::Focused);

    frame_->show_and_focus();
    pump();
    EXPECT_TRUE(frame_->flags().focused);
    EXPECT_EQ(kinds(), (std::vector{WindowEvent::Kind::Unfocused, WindowEvent::Kind::Focused}));
    EXPECT_EQ(other_kinds.back(), WindowEvent::Kind::Unfocused);
}

TEST_F(FrameTest, MaximizeAndUnmaximizeComeBackToTheSameRectangle) {
    frame_->show_and_focus();
    frame_->set_inner_size(Size{500, 400});
    frame_->set_outer_position(Position{30, 40});
    frame_->maximize();
    EXPECT_TRUE(frame_->is_maximized());
    EXPECT_GT(frame_->inner_size().width, 500u);
    frame_->unmaximize();
    EXPECT_FALSE(frame_->is_maximized());
    EXPECT_EQ(frame_->inner_size(), (Size{500, 400}));
    EXPECT_EQ(frame_->outer_position(), (Position{30, 40}));
    frame_->unmaximize();  // not maximized: nothing happens
    EXPECT_EQ(frame_->inner_size(), (Size{500, 400}));
}

TEST_F(FrameTest, CursorPositionIsWhereTheSystemPutTheCursor) {
    for (POINT p : {POINT{123, 45}, POINT{0, 0}, POINT{700, 500}}) {
        ASSERT_TRUE(SetCursorPos(p.x, p.y));
        // Wine moves the X pointer and learns of the move asynchronously: wait until the
        // system itself reports the new place.
        POINT now{};
        for (int i = 0; i < 200 && (!GetCursorPos(&now) || now.x != p.x || now.y != p.y); ++i)
            Sleep(10);
        ASSERT_EQ((Position{now.x, now.y}), (Position{p.x, p.y}));
        EXPECT_EQ(frame_->cursor_position(), (Position{p.x, p.y}));
    }
}

// The choice lives in the user's registry; the value is put back as it was.
TEST_F(FrameTest, TheThemeFollowsTheAppsUseLightThemeValue) {
    constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD saved = 0, size = sizeof saved;
    bool had = RegGetValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                            nullptr, &saved, &size) == ERROR_SUCCESS;
    auto put = [&](DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme", REG_DWORD, &value,
                                  sizeof value),
                  ERROR_SUCCESS);
    };
    put(0);
    EXPECT_EQ(quarnel::host::win32::system_theme(), Theme::Dark);
    put(1);
    EXPECT_EQ(quarnel::host::win32::system_theme(), Theme::Light);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"AppsUseLightTheme");
    EXPECT_EQ(quarnel::host::win32::system_theme(), Theme::Light);
    if (had) put(saved);
}

TEST_F(FrameTest, ReportsMovesAndResizesOnceReportingStartsThenCloseAndDestroy) {
    frame_->set_outer_position(Position{5, 5});
    EXPECT_TRUE(events_.empty());  // nothing before the window is complete

    geometry_.baseline(frame_->outer_position(), frame_->inner_size());
    frame_->start_reporting();
    frame_->set_outer_position(Position{60, 70});
    frame_->set_inner_size(Size{700, 500});
    frame_->set_inner_size(Size{700, 500});  // no change: no event
    ASSERT_EQ(kinds(), (std::vector{WindowEvent::Kind::Moved, WindowEvent::Kind::Resized}));
    EXPECT_EQ(events_[0].position, (Position{60, 70}));
    EXPECT_EQ(events_[1].size, (Size{700, 500}));

    events_.clear();
    frame_->close();
    pump();
    EXPECT_EQ(kinds(),
              (std::vector{WindowEvent::Kind::CloseRequested, WindowEvent::Kind::Destroyed}));
    EXPECT_EQ(frame_->hwnd(), nullptr);
    EXPECT_EQ(frame_->inner_size(), Size{});  // a destroyed window answers with defaults
}

}  // namespace
