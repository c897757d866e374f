#include "platform/child_reaper.hpp"

namespace quarnel::platform {

// A finished Windows process goes once its handles are closed: nothing to wait for.
struct ChildReaper::State {};

ChildReaper::ChildReaper() = default;
ChildReaper::~ChildReaper() = default;
void ChildReaper::adopt(std::intptr_t) {}
std::size_t ChildReaper::waiting() const { return 0; }

}  // namespace quarnel::platform
