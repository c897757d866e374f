/*
 * Compares the geometry it is given with the last one known, remembers the new values and returns
 * the differences as events.
 */
#include "host/core/geometry_tracker.hpp"

namespace quarnel::host::core {

void GeometryTracker::baseline(Position outer_position, Size inner_size) {
    position_ = outer_position;
    size_ = inner_size;
}

std::vector<WindowEvent> GeometryTracker::update(Position outer_position, Size inner_size,
                                                 bool state_changed) {
    std::vector<WindowEvent> events;
    // An empty optional differs from every value, which is why a first update without a baseline
    // reports both events.
    if (position_ != outer_position) {
        position_ = outer_position;
        events.push_back(WindowEvent{WindowEvent::Kind::Moved, outer_position, inner_size});
    }
    if (size_ != inner_size || state_changed) {
        size_ = inner_size;
        events.push_back(WindowEvent{WindowEvent::Kind::Resized, outer_position, inner_size});
    }
    return events;
}

}  // namespace quarnel::host::core
