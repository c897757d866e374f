#pragma once
// Threads with an explicit stack size and name.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/expected.hpp"

namespace quarnel::platform {

// Runs body on a new thread with the given stack size and name, and waits for it.
// Fails with the system's text when the thread can't be created.
Expected<void, std::string> run_on_sized_thread(const std::string& name, std::size_t stack_bytes,
                                                std::function<void()> body);

}  // namespace quarnel::platform
