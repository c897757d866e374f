#pragma once
#include <functional>
#include <memory>
#include <string>

#include "host/backend.hpp"
#include "host/description.hpp"
#include "platform/expected.hpp"

namespace quarnel {

using DescriptionFactory = std::function<Expected<host::ApplicationDescription, std::string>()>;

// Assembles the shell and runs it; returns the exit code (0 after the last window closes) once
// every thread it started has ended. A fatal error ends the process with 101 instead.
int run();

// run() with the description made by the given factory (and, for tests, another backend);
// returns the exit code. A fatal error releases everything built so far, then ends the
// process with 101.
int run_with(const DescriptionFactory& build_description,
             std::unique_ptr<host::Backend> backend = nullptr);

}  // namespace quarnel
