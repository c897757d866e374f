#include "shell/app_description.hpp"

#include "build_config.hpp"
#include "resources/default_window_icon.hpp"
#include "shell/access_policy.hpp"

namespace quarnel::shell {

Expected<host::ApplicationDescription, std::string> build_application_description() {
    host::ApplicationDescription d;
    d.config.product_name = kProductName;
    d.config.version = build::kVersionText;
    d.config.identifier = kIdentifier;

    auto development = url::parse(kDevelopmentAddress);
    if (!development) return unexpected("development address: " + development.error());
    auto frontend = url::parse(std::string(build::kProductionOrigin) + "/");
    if (!frontend) return unexpected("frontend location: " + frontend.error());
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
    d.config.own_origins.push_back(d.config.development_address.origin());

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
        .development = d.config.development_address.origin(),
    });
    if (!policy) return unexpected(policy.error());
    d.access_policy = std::move(policy.value());

    auto icon = resources::default_window_icon_rgba();
    d.default_window_icon =
        host::Image{resources::kDefaultWindowIconSize, resources::kDefaultWindowIconSize,
                    std::vector<std::uint8_t>(icon.begin(), icon.end())};
    return d;
}

}  // namespace quarnel::shell
