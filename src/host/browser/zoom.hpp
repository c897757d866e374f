#pragma once
// Page zoom in the steps people know from browsers.
namespace quarnel::host::browser {

enum class ZoomChange { In, Out, Reset };

// The next step from `current`, which need not be a step itself; stays within 30 %..300 %.
[[nodiscard]] double next_zoom(double current, ZoomChange change);

}  // namespace quarnel::host::browser
