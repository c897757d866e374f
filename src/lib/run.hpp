#pragma once
#include <functional>
#include <string>

#include "host/description.hpp"
#include "platform/expected.hpp"

namespace quarnel {

using DescriptionFactory = std::function<Expected<host::ApplicationDescription, std::string>()>;

// Assembles the shell, runs it and ends the process: exit code 0 after the last
// window closes, 101 after a fatal error.
[[noreturn]] void run();

// run() with the description made by the given factory; returns the exit code.
int run_with(const DescriptionFactory& build_description);

}  // namespace quarnel
