#pragma once
#include <string>

#include "host/app.hpp"
#include "platform/expected.hpp"

namespace quarnel::shell {

// Opens the main window on the start address with the page bridge. An address that
// isn't an absolute URL ends the process: "invalid startup URL: <reason>", exit 101.
Expected<void, std::string> setup_main_window(const host::App& app);

}  // namespace quarnel::shell
