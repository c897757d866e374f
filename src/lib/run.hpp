#pragma once
#include <functional>
#include <memory>
#include <string>

#include "host/backend.hpp"
#include "host/description.hpp"
#include "platform/expected.hpp"

namespace quarnel {

using DescriptionFactory = std::function<Expected<host::ApplicationDescription, std::string>()>;

// Assembles the shell, runs it and ends the process: exit code 0 after the last
// window closes, 101 after a fatal error.
[[noreturn]] void run();

// run() with the description made by the given factory (and, for tests, another backend);
// returns the exit code. A fatal error releases everything built so far, then ends the
// process with 101.
int run_with(const DescriptionFactory& build_description,
             std::unique_ptr<host::Backend> backend = nullptr);

}  // namespace quarnel
