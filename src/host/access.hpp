#pragma once
// The decision, made before any command runs, whether a page may make a call.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace quarnel::host {

class AccessPolicy {
  public:
    virtual ~AccessPolicy() = default;
    // nullopt lets the call go ahead; otherwise the text the page's call is rejected with.
    virtual std::optional<std::string> check_page_call(
        std::string_view command, std::string_view window_label,
        const std::optional<url::Url>& page_url) const = 0;
};

// "Command <name> not allowed by ACL"
std::string refusal_text(std::string_view command);

// True when the page shares scheme, host and port with the frontend location.
bool is_local_page(const std::optional<url::Url>& page_url, const url::Url& frontend_location);

// Admits calls from local pages only; everything else is refused.
class LocalPagesOnly final : public AccessPolicy {
  public:
    explicit LocalPagesOnly(url::Url frontend_location);
    std::optional<std::string> check_page_call(
        std::string_view command, std::string_view window_label,
        const std::optional<url::Url>& page_url) const override;

  private:
    url::Url frontend_;
};

}  // namespace quarnel::host
