/*
 * Assembles the description the host starts from: configuration, package data, access policy and
 * icons. The environment is read in one place and passed on as a value, so the main builder
 * depends only on its argument and the build's constants. One decision, whether the run names the
 * development address, controls both the list of own origins and the policy's development grant.
 * Any address, version or pattern that can't be parsed ends the build with an error instead of a
 * partial description.
 */
#include "shell/app_description.hpp"

#include <cstdlib>

#include "build_config.hpp"
#include "channel/start_address.hpp"
#include "resources/app_icon.hpp"
#include "resources/default_window_icon.hpp"
#include "shell/access_policy.hpp"

namespace quarnel::shell {

// Compares origins, so a differing path doesn't matter. An unset or unparsable value counts as not
// naming the address.
bool names_development_address(const std::optional<std::string>& dev_url) {
    if (!dev_url) return false;
    auto named = url::parse(*dev_url);
    auto development = url::parse(kDevelopmentAddress);
    return named && development && named->origin() == development->origin();
}

Expected<host::ApplicationDescription, std::string> build_application_description() {
    std::optional<std::string> dev_url;
    // getenv returns null for an unset variable, which must not reach std::string.
    if (const char* value = std::getenv(channel::kDevUrlVariable)) dev_url = value;
    return build_application_description_with(dev_url);
}

Expected<host::ApplicationDescription, std::string> build_application_description_with(
    const std::optional<std::string>& dev_url) {
    const bool trust_development = names_development_address(dev_url);
    host::ApplicationDescription d;
    d.config.product_name = kProductName;
    d.config.version = build::kVersionText;
    d.config.identifier = kIdentifier;

    auto development = url::parse(kDevelopmentAddress);
    if (!development) return unexpected("development address: " + development.error());
    // The frontend stays at the production origin even in a development run.
    auto frontend = url::parse(std::string(build::kProductionOrigin) + "/");
    if (!frontend) return unexpected("frontend location: " + frontend.error());
    // `development` is moved from here, so later steps read the address from d.config.
    d.config.development_address = std::move(*development);
    d.config.frontend_location = std::move(*frontend);

    d.config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                             "icons/icon.icns", "icons/icon.ico"};
    d.config.extra_ca_file = build::kTestCertificate;
    // In the serialisation the engine's addresses are compared in.
    for (const char* origin : {build::kProductionOrigin, build::kBetaOrigin}) {
        auto parsed = url::parse(origin);
        if (!parsed) return unexpected(std::string("origin ") + origin + ": " + parsed.error());
        d.config.own_origins.push_back(parsed->origin());
    }
    // Must agree with the policy's `.development` below; both follow the same flag.
    if (trust_development) d.config.own_origins.push_back(d.config.development_address.origin());

    // Parses the text stored above, so d.config.version has to be set first.
    auto version = url::parse_semver(d.config.version);
    if (!version) return unexpected("package version: " + version.error());
    d.package = host::PackageInfo{.name = kProductName,
                                  .version = std::move(*version),
                                  .authors = "Quarnel",
                                  .description = "Quarnel cross-platform app shell",
                                  .package_name = "quarnel-app"};

    auto policy = ShellAccessPolicy::build(AccessOrigins{
        .frontend_location = d.config.frontend_location,
        .production = build::kProductionOrigin,
        .beta = build::kBetaOrigin,
        .development =
            trust_development ? std::optional(d.config.development_address.origin()) : std::nullopt,
    });
    if (!policy) return unexpected(policy.error());
    d.access_policy = std::move(policy.value());

    auto icon = resources::default_window_icon_rgba();
    // The icon is square, so one size serves as width and height.
    d.default_window_icon =
        host::Image{resources::kDefaultWindowIconSize, resources::kDefaultWindowIconSize,
                    std::vector<std::uint8_t>(icon.begin(), icon.end())};
    auto png = resources::app_icon_png();
    d.icon_png.assign(png.begin(), png.end());
    return d;
}

}  // namespace quarnel::shell
