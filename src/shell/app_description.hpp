#pragma once
// The shell's built-in configuration, compiled in and handed to the host at start.
#include <optional>
#include <string>

#include "host/description.hpp"
#include "platform/expected.hpp"

namespace quarnel::shell {

inline constexpr const char* kProductName = "Quarnel";
inline constexpr const char* kIdentifier = "app.quarnel";
inline constexpr const char* kDevelopmentAddress = "http://localhost:3000/";

// The development address is trusted (its pages call the host's families, stay in the window
// and may notify) only in a run whose development-server variable names it: any local program
// can listen on it, and a link or a redirect can take the window there. True when `dev_url`
// parses to the development address's origin.
bool names_development_address(const std::optional<std::string>& dev_url);

// Fails when a built-in value doesn't parse (the URLs, the version, the access policy).
// `dev_url` is the development-server variable's value, none when it isn't set.
Expected<host::ApplicationDescription, std::string> build_application_description_with(
    const std::optional<std::string>& dev_url);
// The same, with the variable of this process.
Expected<host::ApplicationDescription, std::string> build_application_description();

}  // namespace quarnel::shell
