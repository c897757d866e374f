#pragma once
#include <string>

#include "host/app.hpp"
#include "host/builder.hpp"
#include "platform/expected.hpp"

namespace quarnel::shell {

// Opens the main window on the start address with the page bridge. An address that isn't an
// absolute URL fails the run with the whole message "invalid startup URL: <reason>", which ends
// the process with exit code 101 once everything has gone.
Expected<void, host::StartFailure> setup_main_window(const host::App& app);

}  // namespace quarnel::shell
