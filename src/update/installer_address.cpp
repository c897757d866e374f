/*
 * Puts an installer address through a series of checks and hands back the parsed form, so a caller
 * uses the very value that was checked. The short overload passes the build's two origins to the
 * long one.
 */
#include "update/installer_address.hpp"

#include "build_config.hpp"

namespace quarnel::update {

std::optional<url::Url> accepted_installer_url(std::string_view text,
                                               std::string_view production_origin,
                                               std::string_view beta_origin) {
    auto parsed = url::parse(text);
    if (!parsed) return std::nullopt;
    if (parsed->scheme != "https") return std::nullopt;
    if (!parsed->pathname().ends_with(".exe")) return std::nullopt;
    auto production = url::parse(production_origin);
    auto beta = url::parse(beta_origin);
    // An origin that does not parse matches nothing, and the other can still match.
    const bool known_host =
        (production && production->host == parsed->host) || (beta && beta->host == parsed->host);
    // Two absent hosts would compare equal, so the address must also have one.
    if (!parsed->host || !known_host) return std::nullopt;
    return std::move(*parsed);
}

std::optional<url::Url> accepted_installer_url(std::string_view text) {
    return accepted_installer_url(text, build::kProductionOrigin, build::kBetaOrigin);
}

}  // namespace quarnel::update
