/*
 * Picks one monitor from a list by rectangle arithmetic: for a window, for a point, or by its
 * primary mark. Rectangles are split into a horizontal and a vertical Span, measured axis by axis
 * and then combined. A window is matched by shared area first, and by distance only when it shares
 * no area with any monitor. Nothing is kept between calls, and the answers are copies of list
 * entries.
 */
#include "host/monitors.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quarnel::host {

namespace {

struct Span {
    std::int64_t begin;
    std::int64_t end;  // past the last pixel
};

// The sum is taken in 64 bits, so a large position plus a large size doesn't overflow a narrower
// type.
Span horizontal(const Rect& r) { return {r.position.x, r.position.x + std::int64_t{r.size.width}}; }
Span vertical(const Rect& r) { return {r.position.y, r.position.y + std::int64_t{r.size.height}}; }

std::int64_t overlap(Span a, Span b) {
    return std::max<std::int64_t>(0, std::min(a.end, b.end) - std::max(a.begin, b.begin));
}

// Pixels between the spans; 0 when they touch or overlap.
std::int64_t gap(Span a, Span b) {
    return std::max<std::int64_t>({0, a.begin - b.end, b.begin - a.end});
}

Rect area_of(const Monitor& m) { return Rect{m.position, m.size}; }

}  // namespace

std::optional<Monitor> monitor_holding(const Rect& window, const std::vector<Monitor>& monitors) {
    const Monitor* best = nullptr;
    std::int64_t best_area = 0;
    for (const auto& m : monitors) {
        Rect area = area_of(m);
        std::int64_t shared = overlap(horizontal(window), horizontal(area)) *
                              overlap(vertical(window), vertical(area));
        // Strictly greater: equal shares go to the earlier monitor, and a window of zero width or
        // height matches none here and is placed by distance below.
        if (shared > best_area) {
            best = &m;
            best_area = shared;
        }
    }
    if (best) return *best;

    // Off every screen: the one it is closest to, counted as the squared distance.
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const auto& m : monitors) {
        Rect area = area_of(m);
        std::int64_t dx = gap(horizontal(window), horizontal(area));
        std::int64_t dy = gap(vertical(window), vertical(area));
        // Compared only with each other, so no square root is needed: gaps of 30 and 40 give 2500.
        std::int64_t distance = dx * dx + dy * dy;
        if (distance < best_distance) {
            best = &m;
            best_distance = distance;
        }
    }
    if (best) return *best;
    return std::nullopt;
}

std::optional<Monitor> monitor_at(Position point, const std::vector<Monitor>& monitors) {
    for (const auto& m : monitors) {
        Rect area = area_of(m);
        Span x = horizontal(area), y = vertical(area);
        // The end is excluded, so a point on the edge between two adjoining monitors belongs to
        // just one of them.
        if (point.x >= x.begin && point.x < x.end && point.y >= y.begin && point.y < y.end)
            return m;
    }
    return std::nullopt;
}

std::optional<Monitor> primary_monitor(const std::vector<Monitor>& monitors) {
    if (monitors.empty()) return std::nullopt;
    auto it =
        std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    return it != monitors.end() ? *it : monitors.front();
}

}  // namespace quarnel::host
