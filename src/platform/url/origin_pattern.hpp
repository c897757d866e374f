#pragma once
// Origin patterns: "scheme://host[:port]" texts that match any URL of that origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/url/url.hpp"

namespace quarnel::url {

class OriginPattern {
  public:
    // Fails on anything but a scheme, "://", a host and an optional port.
    static Expected<OriginPattern, std::string> compile(std::string_view origin_text);
    // Scheme, host and port equal (an absent port is the scheme's default); the rest is free.
    bool matches(const Url& url) const;

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }  // default port filled in

  private:
    std::string scheme_, host_;
    std::optional<std::uint16_t> port_;
};

}  // namespace quarnel::url
