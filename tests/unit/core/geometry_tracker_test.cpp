// Which moves and resizes a window reports, whatever system told it that something changed.
#include "host/core/geometry_tracker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using quarnel::host::Position;
using quarnel::host::Size;
using quarnel::host::WindowEvent;
using quarnel::host::core::GeometryTracker;
using Kind = WindowEvent::Kind;

struct Step {
    const char* what;
    Position position;
    Size size;
    bool state_changed;
    std::vector<Kind> reported;
};

void play(GeometryTracker& tracker, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto events = tracker.update(step.position, step.size, step.state_changed);
        std::vector<Kind> kinds;
        for (const auto& event : events) {
            kinds.push_back(event.kind);
            // Every event carries the whole geometry.
            EXPECT_EQ(event.position, step.position);
            EXPECT_EQ(event.size, step.size);
        }
        EXPECT_EQ(kinds, step.reported);
    }
}

TEST(GeometryTracker, ReportsChangesAndStateChangesAsResizes) {
    GeometryTracker tracker;
    play(tracker,
         {
             {"first sight: both", {0, 0}, {800, 600}, false, {Kind::Moved, Kind::Resized}},
             {"nothing changed", {0, 0}, {800, 600}, false, {}},
             {"moved", {40, 30}, {800, 600}, false, {Kind::Moved}},
             {"resized", {40, 30}, {900, 600}, false, {Kind::Resized}},
             {"maximized: both, moved first",
              {0, 0},
              {1920, 1050},
              true,
              {Kind::Moved, Kind::Resized}},
             {"the state event after the configure", {0, 0}, {1920, 1050}, true, {Kind::Resized}},
             {"fullscreen at the same size", {0, 0}, {1920, 1050}, true, {Kind::Resized}},
             {"repeated configure", {0, 0}, {1920, 1050}, false, {}},
         });
}

TEST(GeometryTracker, ABaselineIsKnownWithoutBeingReported) {
    GeometryTracker tracker;
    tracker.baseline({100, 100}, {800, 600});
    play(tracker, {
                      {"where it was placed", {100, 100}, {800, 600}, false, {}},
                      {"moved", {120, 100}, {800, 600}, false, {Kind::Moved}},
                  });
}

}  // namespace
