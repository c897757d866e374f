#pragma once
#include <functional>

namespace quarnel::host::gtk {

// Runs fn on the thread that owns the default main context: at once when called
// there, otherwise posted to it.
void run_on_main(std::function<void()> fn);

}  // namespace quarnel::host::gtk
