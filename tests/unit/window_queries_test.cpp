// host:window.* and host:webview.* over windows whose state is plain fields: which monitor a
// window is on, the JSON pages get, and that each query reads its own piece of state.
#include <gtest/gtest.h>

#include "host/commands/host_command.hpp"
#include "host/monitors.hpp"
#include "test_app.hpp"

namespace {

using namespace quarnel::host;
using nlohmann::json;

// The work area leaves out the top 30 rows, as a panel would: a 1920×1080 screen at 0,0 has its
// work area at 0,30 with 1920×1050.
Monitor screen(std::string name, Position at, Size size, bool primary = false) {
    return Monitor{.position = at,
                   .size = size,
                   .scale_factor = 1.0,
                   .name = std::move(name),
                   .work_area = Rect{{at.x, at.y + 30}, {size.width, size.height - 30}},
                   .primary = primary};
}

// Left of the origin, the primary in the middle, a tall one to the right.
const std::vector<Monitor> kScreens = {
    screen("left", {-1280, 0}, {1280, 1024}),
    screen("centre", {0, 0}, {1920, 1080}, true),
    screen("right", {1920, -200}, {1080, 1920}),
};

// "(none)" is no screen's name here, so one table column can expect either a monitor or the lack
// of one.
std::string name_of(const std::optional<Monitor>& m) { return m ? m->name : "(none)"; }

TEST(MonitorRule, TheMonitorHoldingMostOfTheWindowOrTheNearest) {
    // The largest shared area wins, and only a window that touches no screen goes to the nearest.
    // The window at 1700,900 shares 39,600 px² with the centre and 348,000 px² with the right
    // screen. The one at -600,1300 is 276 rows below the left screen but 550 columns away from the
    // centre one.
    const struct {
        Rect window;
        std::string expected;
    } cases[] = {
        {{{100, 100}, {800, 600}}, "centre"},  {{{-1000, 10}, {800, 600}}, "left"},
        {{{-500, 10}, {800, 600}}, "left"},    // 500 px on the left, 300 on the centre
        {{{-300, 10}, {800, 600}}, "centre"},  // 300 px on the left, 500 on the centre
        {{{1700, 900}, {800, 600}}, "right"},  // 220×180 on the centre, 580×600 on the right
        {{{-600, 1300}, {50, 50}}, "left"},    // below the screens, nearest the left one
        {{{2100, -900}, {300, 300}}, "right"}, {{{5000, 0}, {100, 100}}, "right"},
        {{{10, 10}, {0, 0}}, "centre"},  // a window without area is where its corner is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_of(monitor_holding(c.window, kScreens)), c.expected)
            << c.window.position.x << "," << c.window.position.y;
    }
    // Without monitors there is no nearest one either, so the result is empty.
    EXPECT_EQ(monitor_holding({{0, 0}, {10, 10}}, {}), std::nullopt);
}

TEST(MonitorRule, ThePointsMonitorAndThePrimary) {
    // A monitor owns its left and top edges but not its right and bottom ones. The right screen
    // covers x 1920 to 2999 and y -200 to 1719, so 2999,1719 is on it and 3000,0 is not. A point
    // off the screens gets no monitor, with no fallback to the nearest as there is for windows.
    const struct {
        Position point;
        std::string expected;
    } cases[] = {
        {{0, 0}, "centre"},      {{-1, 0}, "left"},        {{-1280, 1023}, "left"},
        {{-1281, 0}, "(none)"},  {{-1, 1024}, "(none)"},   {{1919, 1079}, "centre"},
        {{1920, -200}, "right"}, {{1920, -201}, "(none)"}, {{2999, 1719}, "right"},
        {{3000, 0}, "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(name_of(monitor_at(c.point, kScreens)), c.expected)
            << c.point.x << "," << c.point.y;
    }
    EXPECT_EQ(name_of(primary_monitor(kScreens)), "centre");
    // When no monitor is marked as primary, the first in the list stands in for it.
    EXPECT_EQ(name_of(primary_monitor({screen("a", {0, 0}, {1, 1}), screen("b", {1, 0}, {1, 1})})),
              "a");
    EXPECT_EQ(primary_monitor({}), std::nullopt);
}

class FieldWindow final : public Window {
  public:
    explicit FieldWindow(std::string label) : name(std::move(label)) {}
    std::string name;
    // Inner and outer values differ so that a query reading the wrong pair fails. They fit
    // together as a frame with 1 px at the left, right and bottom and 29 px on top: 800 + 2 = 802,
    // 600 + 30 = 630, and the inner corner is at 100 + 1, 100 + 29.
    Size inner{800, 600}, outer{802, 630};
    Position inner_at{101, 129}, outer_at{100, 100}, cursor{5, 6};
    bool maximized = false;
    WindowFlags window_flags;
    Theme colours = Theme::Light;
    // A copy for each window, so a test can clear one window's screens and leave kScreens alone.
    std::vector<Monitor> screens = kScreens;
    // Kept apart from inner: when a test resizes inner to 300×200, the web view must still report
    // 800×600.
    Rect view{{0, 0}, {800, 600}};
    int devtools_toggles = 0;

    const std::string& label() const override { return name; }
    void eval(std::string) override {}
    std::string title() const override { return "Title of " + name; }
    std::string current_url() const override { return ""; }
    Size inner_size() const override { return inner; }
    Position outer_position() const override { return outer_at; }
    // Unlike the 1.0 of the screens, so an answer taken from the monitor instead of the window
    // shows up.
    double scale_factor() const override { return 2; }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return false; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return true; }
    bool is_fullscreen() const override { return false; }
    std::vector<Monitor> monitors() const override { return screens; }
    void set_inner_size(Size) override {}
    void set_outer_position(Position) override {}
    void set_decorations(bool) override {}
    void maximize() override { maximized = true; }
    void set_fullscreen(bool) override {}
    void show_and_focus() override {}
    void close() override {}
    Position inner_position() const override { return inner_at; }
    Size outer_size() const override { return outer; }
    WindowFlags flags() const override { return window_flags; }
    Theme theme() const override { return colours; }
    Position cursor_position() const override { return cursor; }
    void unmaximize() override { maximized = false; }
    Rect web_view_bounds() const override { return view; }
    void toggle_devtools() override { ++devtools_toggles; }
};

// Runs commands as the page in "main" would. The "other" window is there to be named through the
// label argument, and to show that calls meant for one window leave the second alone.
class WindowQueries : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = add("main");
        other_ = add("other");
    }

    std::shared_ptr<FieldWindow> add(const std::string& label) {
        auto window = std::make_shared<FieldWindow>(label);
        // The lock covers the write to the shared window map. The map and the fixture both own the
        // window, so tests can change its fields directly after it is registered.
        std::lock_guard lock(app_.core->windows_mutex);
        app_.core->windows[label] = window;
        return window;
    }

    // The command's answer as JSON, or the rejection text as a JSON string under "rejected".
    json run(const std::string& name, json args = json::object()) {
        auto command = commands::find_host_command(name);
        // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line leaves before the null pointer is used.
        EXPECT_NE(command, nullptr) << name;
        if (!command) return nullptr;
        Invoke invoke{name, args, "main", "https://app.example/",
                      Responder([](bool, std::string) {})};
        auto result = command->run(commands::HostCommandCall{app_.app, invoke, args});
        // The tests read the command's return value, not the responder; it is settled here by
        // hand, and its callback drops the text.
        invoke.responder.resolve("");
        if (!result) return json{{"rejected", result.error()}};
        // Text that is not valid JSON makes parse() throw, which fails the test.
        return json::parse(result.value());
    }

    quarnel::testing::TestApp app_ = quarnel::testing::TestApp::make();
    std::shared_ptr<FieldWindow> main_, other_;
};

TEST_F(WindowQueries, GeometryInPhysicalPixelsOfTheCallingOrTheNamedWindow) {
    // Gives the two windows different sizes, so the cases tell the named window from the calling
    // one.
    other_->inner = {300, 200};
    // An args of {} is a JSON null, not an empty object, so these commands must also accept a call
    // without an argument object. A braced list turns into an object only when all its elements
    // are pairs that begin with a string; {"main", "other"} is therefore an array.
    const struct {
        std::string command;
        json args;
        json expected;
    } cases[] = {
        {"host:window.inner_size", {}, {{"width", 800}, {"height", 600}}},
        {"host:window.outer_size", {}, {{"width", 802}, {"height", 630}}},
        {"host:window.inner_position", {}, {{"x", 101}, {"y", 129}}},
        {"host:window.outer_position", {}, {{"x", 100}, {"y", 100}}},
        {"host:window.cursor_position", {}, {{"x", 5}, {"y", 6}}},
        {"host:window.scale_factor", {}, 2.0},
        {"host:window.title", {{"label", "other"}}, "Title of other"},
        {"host:window.inner_size", {{"label", "other"}}, {{"width", 300}, {"height", 200}}},
        {"host:window.inner_size", {{"label", "gone"}}, {{"rejected", "window gone not found"}}},
        {"host:window.inner_size", {{"label", 3}}, {{"rejected", "label must be a string"}}},
        {"host:window.get_all", {}, {"main", "other"}},
        {"host:webview.get_all",
         {},
         {{{"label", "main"}, {"windowLabel", "main"}},
          {{"label", "other"}, {"windowLabel", "other"}}}},
        {"host:webview.position", {}, {{"x", 0}, {"y", 0}}},
        {"host:webview.size", {{"label", "other"}}, {{"width", 800}, {"height", 600}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.command, c.args), c.expected) << c.command << c.args;
}

TEST_F(WindowQueries, MonitorsAsPagesSeeThem) {
    const json centre = {
        {"name", "centre"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"workArea",
         {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
        {"scaleFactor", 1.0}};
    EXPECT_EQ(run("host:window.primary_monitor"), centre);
    EXPECT_EQ(run("host:window.current_monitor"), centre);
    // x = 1919.5 is still on the centre screen. Rounded up to 1920 it would fall on the right one,
    // which also covers y = 0.
    EXPECT_EQ(run("host:window.monitor_from_point", {{"x", 1919.5}, {"y", 0}}), centre);
    ASSERT_EQ(run("host:window.available_monitors").size(), 3u);
    EXPECT_EQ(run("host:window.available_monitors")[1], centre);

    // Measured by the outer frame: 700 of its 802 pixels lie on the left screen.
    main_->outer_at = {-700, 0};
    EXPECT_EQ(run("host:window.current_monitor")["name"], "left");
    EXPECT_EQ(run("host:window.monitor_from_point", {{"x", -1}, {"y", 5}})["name"], "left");
    // Row 1080 is the first below the centre screen, and no other screen covers it. The answer is
    // null, not the nearest monitor.
    EXPECT_EQ(run("host:window.monitor_from_point", {{"x", 0}, {"y", 1080}}), nullptr);
    // One coordinate is missing, one is a string, and one is far beyond the range of a 32-bit
    // integer. Each must be rejected, not read as some other point.
    for (json bad : {json{{"x", 1}}, json{{"x", "1"}, {"y", 2}}, json{{"x", 1e12}, {"y", 0}}}) {
        EXPECT_TRUE(run("host:window.monitor_from_point", bad).contains("rejected")) << bad;
    }

    // Having no monitors is not an error: the single-monitor queries answer null and the list is
    // empty.
    main_->screens.clear();
    EXPECT_EQ(run("host:window.current_monitor"), nullptr);
    EXPECT_EQ(run("host:window.primary_monitor"), nullptr);
    EXPECT_EQ(run("host:window.available_monitors"), json::array());
}

TEST_F(WindowQueries, EachFlagQueryReadsItsOwnFlag) {
    // Pairs each command name with the field it must read, so that a new flag needs just one more
    // row.
    const std::pair<const char*, bool WindowFlags::*> flags[] = {
        {"is_focused", &WindowFlags::focused},
        {"is_resizable", &WindowFlags::resizable},
        {"is_closable", &WindowFlags::closable},
        {"is_maximizable", &WindowFlags::maximizable},
        {"is_minimizable", &WindowFlags::minimizable},
        {"is_enabled", &WindowFlags::enabled},
        {"is_always_on_top", &WindowFlags::always_on_top},
        {"is_on_all_workspaces", &WindowFlags::on_all_workspaces},
        {"is_skip_taskbar", &WindowFlags::skip_taskbar},
    };
    for (const auto& [set_name, set_flag] : flags) {
        // Clears every flag first, so neither the defaults nor the previous round can leave a
        // second one set. With nine flags this makes 81 answers, nine of them true.
        for (const auto& [name, flag] : flags) main_->window_flags.*flag = false;
        main_->window_flags.*set_flag = true;
        for (const auto& [name, flag] : flags) {
            // name == set_name compares pointers, not text. That works because both come from the
            // same array, where one row keeps one pointer.
            EXPECT_EQ(run(std::string("host:window.") + name), name == set_name)
                << name << " with only " << set_name << " set";
        }
    }
}

TEST_F(WindowQueries, ThemeToggleMaximizeAndDevtools) {
    EXPECT_EQ(run("host:window.theme"), "light");
    main_->colours = Theme::Dark;
    EXPECT_EQ(run("host:window.theme"), "dark");

    EXPECT_EQ(run("host:window.toggle_maximize"), nullptr);
    EXPECT_TRUE(main_->maximized);
    EXPECT_EQ(run("host:window.is_maximized"), true);
    EXPECT_EQ(run("host:window.toggle_maximize"), nullptr);
    EXPECT_FALSE(main_->maximized);
    // The label sends the toggle to the second window; main must stay as the previous toggle left
    // it.
    run("host:window.toggle_maximize", {{"label", "other"}});
    EXPECT_TRUE(other_->maximized);
    EXPECT_FALSE(main_->maximized);

    EXPECT_EQ(run("host:webview.toggle_devtools"), nullptr);
    EXPECT_EQ(run("host:webview.toggle_devtools", {{"label", "other"}}), nullptr);
    // One toggle went to each window. A command that ignored the label would leave 2 and 0.
    EXPECT_EQ(main_->devtools_toggles, 1);
    EXPECT_EQ(other_->devtools_toggles, 1);
}

}  // namespace
