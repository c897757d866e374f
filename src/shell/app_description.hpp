#pragma once
// The shell's built-in configuration, compiled in and handed to the host at start.
#include <string>

#include "host/description.hpp"
#include "platform/expected.hpp"

namespace quarnel::shell {

inline constexpr const char* kProductName = "Quarnel";
inline constexpr const char* kIdentifier = "app.quarnel";
inline constexpr const char* kDevelopmentAddress = "http://localhost:3000/";

// Fails when a built-in value doesn't parse (the URLs, the version, the access policy).
Expected<host::ApplicationDescription, std::string> build_application_description();

}  // namespace quarnel::shell
