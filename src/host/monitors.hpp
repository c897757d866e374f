#pragma once
// Which monitor a window or a point is on, decided the same way on every backend.
#include <optional>
#include <vector>

#include "host/window.hpp"

namespace quarnel::host {

// The monitor holding the largest part of `window`; when it overlaps none, the nearest one.
// Empty only without monitors.
[[nodiscard]] std::optional<Monitor> monitor_holding(const Rect& window,
                                                     const std::vector<Monitor>& monitors);

// The monitor whose area contains the point, if any.
[[nodiscard]] std::optional<Monitor> monitor_at(Position point,
                                                const std::vector<Monitor>& monitors);

// The one the system calls primary; the first when none is marked.
[[nodiscard]] std::optional<Monitor> primary_monitor(const std::vector<Monitor>& monitors);

}  // namespace quarnel::host
