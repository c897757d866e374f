#pragma once
// Starting another program without waiting for it.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/child_reaper.hpp"
#include "platform/expected.hpp"

namespace quarnel::platform {

// Starts `program` with the single argument `argument`; the new process inherits our
// environment, current directory and standard handles. Returns once the process exists and
// never waits for it to finish. `argument` must not need quoting (Windows builds the command
// line as "<program>" <argument>). `children` waits for it to end. Failure carries the system's
// error text.
Expected<void, std::string> start_process(const std::filesystem::path& program,
                                          std::string_view argument, ChildReaper& children);

}  // namespace quarnel::platform
