/*
 * Finds the neighbouring zoom level by scanning a fixed table, upwards for In and downwards for
 * Out, and stays at the end level when none lies beyond.
 */
#include "host/browser/zoom.hpp"

#include <array>

namespace quarnel::host::browser {

namespace {
// Must stay ascending: both scans return their first match.
constexpr std::array kSteps{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from an engine may be off by rounding.
constexpr double kSlack = 0.001;
}  // namespace

double next_zoom(double current, ZoomChange change) {
    switch (change) {
        case ZoomChange::Reset:
            return 1.0;
        case ZoomChange::In:
            // A level read back as 0.6699 goes to 0.8, not to 0.67 again.
            for (double step : kSteps) {
                if (step > current + kSlack) return step;
            }
            return kSteps.back();
        case ZoomChange::Out:
            for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
                if (*it < current - kSlack) return *it;
            }
            return kSteps.front();
    }
    return 1.0;
}

}  // namespace quarnel::host::browser
