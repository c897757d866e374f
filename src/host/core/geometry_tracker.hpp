#pragma once
// Which geometry changes a window reports. Fed the live geometry whenever the system says
// something may have changed (GTK: configure and window-state events; Win32: WM_MOVE and
// WM_SIZE), it yields the Moved and Resized events to send, Moved first.
//
// A change of state (maximized, fullscreen) is reported as a resize even when the inner size
// came out the same, so that listeners keeping the window's state hear of it.
#include <optional>
#include <vector>

#include "host/window.hpp"

namespace quarnel::host::core {

class GeometryTracker {
  public:
    // Until the first update or baseline nothing is known: the first update reports both.
    GeometryTracker() = default;

    // Takes the geometry as known without reporting it (a window that starts reporting only
    // once it is placed).
    void baseline(Position outer_position, Size inner_size);

    // Moved when the outer position differs from the last one known, Resized when the inner
    // size does or `state_changed`. Both events carry the full geometry.
    [[nodiscard]] std::vector<WindowEvent> update(Position outer_position, Size inner_size,
                                                  bool state_changed = false);

  private:
    std::optional<Position> position_;
    std::optional<Size> size_;
};

}  // namespace quarnel::host::core
