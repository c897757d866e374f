#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace quarnel::update {

// The parsed installer address when it is https, its path ends in ".exe" (case-sensitive)
// and its host is the production or the beta host; nullopt otherwise.
std::optional<url::Url> accepted_installer_url(std::string_view text,
                                               std::string_view production_origin,
                                               std::string_view beta_origin);

// The same with the built-in origins.
std::optional<url::Url> accepted_installer_url(std::string_view text);

}  // namespace quarnel::update
