#pragma once
// The application description: everything the host is told before it starts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/access.hpp"
#include "platform/url/semver.hpp"
#include "platform/url/url.hpp"

namespace quarnel::host {

struct BuiltInConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    url::Url frontend_location;
    url::Url development_address;
    std::vector<std::string> bundle_icons;
    std::optional<std::string> content_security_policy;  // none: nothing is added to pages
    bool freeze_prototype = false;
    // PEM certificate trusted besides the system store; empty in release builds.
    std::string extra_ca_file;
    // Origins ("scheme://host[:port]") whose pages stay in the shell's window and may show
    // notifications; links anywhere else open in the default browser.
    std::vector<std::string> own_origins;
};

struct PackageInfo {
    std::string name;
    url::SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// Pixels never change once decoded: whoever shows an image (a page's image, the menu items and
// tray icons made from it) holds the same buffer, never a copy of its own.
using SharedImage = std::shared_ptr<const Image>;

struct ApplicationDescription {
    BuiltInConfig config;
    PackageInfo package;
    // No page is served from inside the executable: the packaged files table stays empty.
    std::vector<std::string> packaged_files;
    Image default_window_icon;
    // The app's icon as a PNG file, for the pages the host makes itself (the built-in page shown
    // when the app can't be reached); empty when there is none.
    std::string icon_png;
    std::shared_ptr<const AccessPolicy> access_policy;
};

}  // namespace quarnel::host
