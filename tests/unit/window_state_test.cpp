/*
 * Checks how window geometry is written as JSON, read back strictly, applied to a window and kept
 * current from its events. A plug-in loads a file, restore() replays the record found under the
 * window's label, handle_event() feeds changes back, and records() or the file written by save()
 * shows the outcome. Loading has to come before restoring, or there is no record to apply. The
 * fake window holds its geometry in fields and logs calls, so the tests can compare the order of
 * steps as well as the values. Several tests set those fields by hand to play a window manager
 * that acts late.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <fstream>
#include <functional>
#include <iterator>

#include "test_app.hpp"

using quarnel::host::Monitor;
using quarnel::host::Position;
using quarnel::host::Size;
using quarnel::host::WindowEvent;
using quarnel::shell::WindowRecord;
using quarnel::shell::WindowStatePlugin;

namespace {

// A window whose geometry is plain fields, with the calls the plug-in made.
class FakeWindow final : public quarnel::host::Window {
  public:
    // Also the key under which the plug-in files this window's record, matching "main" in the
    // saved JSON.
    std::string name = "main";
    Size size{1280, 800};
    Position position{100, 50};
    bool maximized = false, minimized = false, visible = true, decorated = true, fullscreen = false;
    std::vector<Monitor> screens{{{0, 0}, {1920, 1080}, 1.0}};
    // Holds moves, resizes, maximizing and showing, in call order. Decorations and full screen
    // change their fields without an entry, so the expected lists say nothing about them.
    std::vector<std::string> calls;
    // Win32 reports a move or resize from inside the setter (SetWindowPos sends WM_MOVE).
    std::function<void(const WindowEvent&)> reports_at_once;

    const std::string& label() const override { return name; }
    void eval(std::string) override {}
    std::string title() const override { return ""; }
    std::string current_url() const override { return ""; }
    Size inner_size() const override { return size; }
    Position outer_position() const override { return position; }
    double scale_factor() const override { return 1; }
    bool is_maximized() const override { return maximized; }
    bool is_minimized() const override { return minimized; }
    bool is_visible() const override { return visible; }
    bool is_decorated() const override { return decorated; }
    bool is_fullscreen() const override { return fullscreen; }
    std::vector<Monitor> monitors() const override { return screens; }
    void set_inner_size(Size s) override {
        size = s;
        calls.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
        // Comes last, so a handler that looks at the window from inside the setter finds the new
        // size already in place.
        if (reports_at_once) reports_at_once(WindowEvent{WindowEvent::Kind::Resized, position, s});
    }
    void set_outer_position(Position p) override {
        position = p;
        calls.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
        if (reports_at_once) reports_at_once(WindowEvent{WindowEvent::Kind::Moved, p, size});
    }
    void set_decorations(bool d) override { decorated = d; }
    // Leaves size and position alone and reports nothing. Where a test needs the maximized
    // geometry, it sends that itself as a later event.
    void maximize() override {
        maximized = true;
        calls.push_back("maximize");
    }
    void set_fullscreen(bool f) override { fullscreen = f; }
    void show_and_focus() override { calls.push_back("show"); }
    void close() override {}
    Position inner_position() const override { return position; }
    // The same as the inner size, as if there were no frame, so a 900×700 record at 40,30 ends at
    // exactly 940,730.
    Size outer_size() const override { return size; }
    quarnel::host::WindowFlags flags() const override { return {}; }
    quarnel::host::Theme theme() const override { return quarnel::host::Theme::Light; }
    Position cursor_position() const override { return {}; }
    void unmaximize() override { maximized = false; }
    quarnel::host::Rect web_view_bounds() const override { return {{}, size}; }
    void toggle_devtools() override {}
};

// Compared byte for byte with what the plug-in writes, so the field order, the two-space indent
// and the missing final newline all matter. Position and previous position differ, which makes a
// mix-up visible.
const char* kSavedMain = R"({
  "main": {
    "width": 900,
    "height": 700,
    "x": 40,
    "y": 30,
    "prev_x": 10,
    "prev_y": 20,
    "maximized": false,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// Binary mode keeps line ends as they are on disk, which the exact comparison needs. A file that
// cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(WindowStateFile, WrittenFormAndStrictReading) {
    // The initializer goes width, height, x, y, prev_x, prev_y and then four flags, the first of
    // them maximized. The records expected further down are written the same way.
    quarnel::shell::WindowRecords records{
        {"main", WindowRecord{900, 700, 40, 30, 10, 20, false, true, true, false}}};
    EXPECT_EQ(quarnel::shell::serialize_window_records(records), kSavedMain);
    EXPECT_EQ(quarnel::shell::serialize_window_records({}), "{}");
    EXPECT_EQ(quarnel::shell::parse_window_records(kSavedMain), records);

    // This helper and the next change a single field of a valid file, so each rejection has just
    // one possible cause.
    auto without = [](const std::string& field) {
        auto json = nlohmann::json::parse(kSavedMain);
        json["main"].erase(field);
        return json.dump();
    };
    auto with = [](const std::string& field, nlohmann::json value) {
        auto json = nlohmann::json::parse(kSavedMain);
        json["main"][field] = value;
        return json.dump();
    };
    // 4294967296 is 2^32, which would turn into 0 if cut to 32 bits. Neither 1 for a flag nor 1.5
    // for a size is converted. A single bad field makes the whole file unreadable; no partial
    // result comes back.
    for (const std::string& bad :
         {without("fullscreen"), without("prev_y"), with("width", -1), with("x", 4294967296LL),
          with("visible", 1), with("height", 1.5), std::string("[]"), std::string(R"({"main":5})"),
          std::string("{")}) {
        EXPECT_EQ(quarnel::shell::parse_window_records(bad), std::nullopt) << bad;
    }
}

TEST(WindowStateRestore, SavedRecordIsAppliedWhereAMonitorShowsIt) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto file = home.root / "state.json";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before
    // load() opens the file.
    std::ofstream(file) << kSavedMain;
    plugin.load(file);

    FakeWindow on_screen;
    plugin.restore(on_screen, quarnel::shell::kAllStates);
    // The window is shown last, once it has its place and size, so it does not appear at the old
    // spot and then jump.
    EXPECT_EQ(on_screen.calls, (std::vector<std::string>{"move 40,30", "size 900x700", "show"}));

    // The saved rectangle spans x 40..940, y 30..730. A corner on a monitor's left or top
    // edge is on it; one on its right or bottom edge is not.
    struct Case {
        Monitor monitor;
        bool moved;
    };
    // One corner on the monitor is enough for the move. The last monitor ends before 41,31 and so
    // still holds the corner at 40,30, while the one of 40×30 at the origin ends just short of it.
    // A monitor starting at x = 941 misses the right-hand corners by one pixel.
    const Case cases[] = {
        {{{2000, 0}, {1000, 1000}, 1.0}, false},
        {{{940, 0}, {500, 500}, 1.0}, true},  // top-right corner on the left edge
        {{{941, 0}, {500, 500}, 1.0}, false},
        {{{0, 0}, {40, 30}, 1.0}, false},     // top-left corner on the right/bottom edges
        {{{0, 730}, {100, 100}, 1.0}, true},  // bottom-left corner on the top edge
        {{{-500, -500}, {541, 531}, 1.0}, true},
    };
    for (const auto& c : cases) {
        FakeWindow window;
        window.screens = {c.monitor};
        plugin.restore(window, quarnel::shell::kAllStates);
        // The size and the showing do not depend on the monitor; only the move is left out when no
        // corner would be visible.
        std::vector<std::string> expected{"size 900x700", "show"};
        if (c.moved) expected.insert(expected.begin(), "move 40,30");
        EXPECT_EQ(window.calls, expected) << c.monitor.position.x << "," << c.monitor.position.y;
    }
}

TEST(WindowStateRestore, MaximizedGoesToThePreviousPositionFirst) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto file = home.root / "state.json";
    auto json = nlohmann::json::parse(kSavedMain);
    json["main"]["maximized"] = true;
    std::ofstream(file) << json.dump();
    plugin.load(file);
    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    // The saved x and y belong to the maximized window, so the move goes to prev_x and prev_y,
    // 10,20 and not 40,30. Place and size are set before maximizing, which gives the window a
    // normal geometry to return to.
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"move 10,20", "size 900x700", "maximize", "show"}));
}

TEST(WindowStateRestore, NoRecordOrTheDefaultRecordReadsTheLiveWindow) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto file = home.root / "state.json";
    // A record of zeros counts as no record. Applied literally, it would shrink the window to 0×0.
    std::ofstream(file)
        << R"({"main":{"width":0,"height":0,"x":0,"y":0,"prev_x":0,"prev_y":0,)"
           R"("maximized":false,"visible":true,"decorated":true,"fullscreen":false}})";
    plugin.load(file);
    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show"}));
    // Size and position come from the live window. The previous position stays 0,0, since nothing
    // has moved yet.
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{1280, 800, 100, 50, 0, 0, false, true, true, false}));
}

TEST(WindowStateEvents, MovesAndResizesOfANormalWindowAreRecorded) {
    WindowStatePlugin plugin;
    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    // The new position is taken from the event, as the window's own field still says 100,50. The
    // empty size in a move is ignored, and so is the empty position in the resize that follows.
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Moved, {300, 200}, {}});
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Resized, {}, {1000, 700}});
    // The move pushed the old 100,50 into the previous position.
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{1000, 700, 300, 200, 100, 50, false, true, true, false}));

    // Windows parks minimized windows at -32000,-32000. Recording that would bring the window back
    // off screen next time, and the size of a maximized window would replace the one it returns
    // to.
    window.minimized = true;
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Moved, {-32000, -32000}, {}});
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Resized, {}, {160, 28}});
    window.minimized = false;
    window.maximized = true;
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Resized, {}, {1920, 1050}});
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{1000, 700, 300, 200, 100, 50, false, true, true, false}));

    // Closing a maximized window keeps the size it had before.
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
    // The close request reads the maximized flag; size and both positions stay as they were.
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{1000, 700, 300, 200, 100, 50, true, true, true, false}));
}

// The window manager applies a restore later and reports it in steps; none of those steps
// is the user's.
TEST(WindowStateEvents, TheRestoresOwnLaterEventsAreNotRecorded) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto file = home.root / "state.json";
    std::ofstream(file) << kSavedMain;
    plugin.load(file);
    const WindowRecord saved{900, 700, 40, 30, 10, 20, false, true, true, false};

    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    // As created, before the window manager has acted on the restore.
    window.size = {1280, 800};
    // restore() has already set the fake's fields, so they are put back by hand to the state a
    // slow window manager would still show.
    window.position = {0, 0};
    // The fields change before the events go out, so the plug-in sees the same geometry whether it
    // reads the event or asks the window.
    auto report = [&](Position at, Size size) {
        window.position = at;
        window.size = size;
        plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Moved, at, size});
        plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Resized, at, size});
    };
    report({-1, -1}, {1280, 800});
    // The size is right but the position is not, so the restore still counts as running. Both must
    // match before events are taken as the user's.
    report({0, 0}, {900, 700});
    report({40, 30}, {900, 700});  // the restored geometry: the restore is over
    // The previous position shows it best: had one of the steps been recorded, 10,20 would have
    // been replaced.
    EXPECT_EQ(plugin.records().at("main"), saved);

    report({300, 200}, {1000, 600});
    // The first change after the restore counts in full, and the restored 40,30 becomes the
    // previous position.
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{1000, 600, 300, 200, 40, 30, false, true, true, false}));
}

// On Win32 the restore's own setters report their moves and resizes before they return, on the
// same thread: neither is the user's, and nothing blocks.
TEST(WindowStateEvents, MovesReportedFromInsideTheRestoreAreNotRecorded) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto file = home.root / "state.json";
    std::ofstream(file) << kSavedMain;
    plugin.load(file);

    FakeWindow window;
    int reported = 0;
    // handle_event() runs here while restore() is still on the stack of the same thread. A plain
    // mutex held across the setters would therefore deadlock.
    window.reports_at_once = [&](const WindowEvent& event) {
        ++reported;
        plugin.handle_event(window, event);
    };
    plugin.restore(window, quarnel::shell::kAllStates);
    // One report from the move and one from the resize. This proves that the handler ran, without
    // which the next check would mean nothing.
    EXPECT_EQ(reported, 2);
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{900, 700, 40, 30, 10, 20, false, true, true, false}));

    // Later changes are reported by hand, as a user's would be. The setters have already reached
    // the saved geometry, so this move has to be recorded.
    window.reports_at_once = nullptr;
    window.position = {500, 400};
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Moved, {500, 400}, window.size});
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{900, 700, 500, 400, 40, 30, false, true, true, false}));
}

TEST(WindowStateEvents, AMaximizedWindowKeepsWhereItReturnsTo) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto file = home.root / "state.json";
    auto json = nlohmann::json::parse(kSavedMain);
    json["main"]["maximized"] = true;
    // Here 0,0 is where the maximized window sits, and 10,20 is where it returns to.
    json["main"]["x"] = 0;
    json["main"]["y"] = 0;
    std::ofstream(file) << json.dump();
    plugin.load(file);
    const WindowRecord saved{900, 700, 0, 0, 10, 20, true, true, true, false};

    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    window.maximized = false;  // not yet: the window manager maximizes it later
    auto report = [&](Position at, Size size) {
        window.position = at;
        window.size = size;
        plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Moved, at, size});
        plugin.handle_event(window, WindowEvent{WindowEvent::Kind::Resized, at, size});
    };
    report({10, 20}, {1280, 800});
    // Position and size now match the normal geometry, but the record asks for a maximized window,
    // so the restore is not over yet.
    report({10, 20}, {900, 700});
    window.maximized = true;
    // The 1920×1050 of the maximized window must not replace the saved 900×700.
    report({0, 0}, {1920, 1050});
    EXPECT_EQ(plugin.records().at("main"), saved);

    // More moves while maximized (a panel appears, say) leave the way back alone.
    report({0, 30}, {1920, 1020});
    report({0, 32}, {1920, 1018});
    plugin.handle_event(window, WindowEvent{WindowEvent::Kind::CloseRequested, {}, {}});
    // Moves while maximized do update y, to 32, but leave the previous position at 10,20 and the
    // size at 900×700.
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{900, 700, 0, 32, 10, 20, true, true, true, false}));

    // Un-maximized, it is a normal window again whose moves are recorded as such.
    window.maximized = false;
    report({10, 20}, {900, 700});
    report({50, 60}, {900, 700});
    // The return to 10,20 was recorded as a normal move, so the next one made it the previous
    // position. The maximized flag is still true from the close request, because moves and resizes
    // do not touch it.
    EXPECT_EQ(plugin.records().at("main"),
              (WindowRecord{900, 700, 50, 60, 10, 20, true, true, true, false}));
}

#ifndef _WIN32
// The file-size limit makes the system refuse writes past it, as a full disk would.
TEST(WindowStateSave, AFailedWriteLeavesThePreviousFileWhole) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    auto dir = home.root / "config";
    std::filesystem::create_directories(dir);
    auto file = dir / ".window-state.json";
    std::ofstream(file) << kSavedMain;
    plugin.load(file);
    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    // Differs from the file, so that a save which did get through would be noticed.
    window.size = {1000, 600};

    // The disk takes only the first bytes of any file, as a full disk would.
    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process. When it is ignored, the write fails with an error
    // that save() can report.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old_limit;
    // 32 bytes are fewer than one record needs. Only the soft limit is lowered, so the process may
    // raise it again afterwards.
    tight.rlim_cur = 32;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept and checked only after the limit and the handler are back, so a failed
    // check cannot leave the limit on for later tests.
    bool saved = plugin.save(file, {{"main", &window}});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file(file), kSavedMain);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Nothing else may remain in the folder, such as a half-written temporary file.
    EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}
#endif

TEST(WindowStateSave, WritesTheCacheWithOpenWindowsUpdatedAndCreatesTheFolder) {
    WindowStatePlugin plugin;
    quarnel::testing::TempHome home;
    FakeWindow window;
    plugin.restore(window, quarnel::shell::kAllStates);
    // No event announces these changes, so save() has to read the open window itself.
    window.size = {900, 700};
    window.position = {40, 30};
    // The test does not create this folder; save() has to.
    auto file = home.app_dir() / ".window-state.json";
    ASSERT_TRUE(plugin.save(file, {{"main", &window}}));
    auto saved = quarnel::shell::parse_window_records(read_file(file));
    ASSERT_TRUE(saved);
    // The previous position is still 0,0. Unlike a move event, saving takes over the current
    // position without pushing the old 100,50 into it.
    EXPECT_EQ(saved->at("main"), (WindowRecord{900, 700, 40, 30, 0, 0, false, true, true, false}));
}
