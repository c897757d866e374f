#pragma once
// The shell's page access policy: which page may call which command in which window.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/access.hpp"
#include "platform/expected.hpp"
#include "platform/url/origin_pattern.hpp"
#include "platform/url/url.hpp"
#include "shell/access_policy_window_pattern.hpp"

namespace quarnel::shell {

// The permission catalogue the access table was resolved from. It is kept as data only: the
// shell adds no rules while it runs, so no decision reads it.
struct Permission {
    std::string identifier;  // "allow-<command>" or "deny-<command>"
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions;
};
struct PermissionGroup {
    std::string name;
    std::vector<Permission> permissions;
    PermissionSet default_set;
};

// One grant of the access table: a local grant has no origin pattern.
struct AccessGrant {
    std::optional<url::OriginPattern> origin;
    access::WindowPattern window;
};
struct AccessEntry {
    std::string_view command;
    // Local pages, then the production and beta origin patterns, then the development one in a
    // run that names the development server.
    std::vector<AccessGrant> grants;
};

struct AccessOrigins {
    url::Url frontend_location;  // decides which pages are local
    std::string production;      // origin texts: scheme://host[:port]
    std::string beta;
    // None: the development address is any other page.
    std::optional<std::string> development;
};

class ShellAccessPolicy final : public host::AccessPolicy {
  public:
    // Builds the catalogue group by group, then the table entry by entry; fails when a pattern
    // doesn't compile.
    static Expected<std::shared_ptr<const ShellAccessPolicy>, std::string> build(
        const AccessOrigins& origins);

    std::optional<std::string> check_page_call(
        std::string_view command, std::string_view window_label,
        const std::optional<url::Url>& page_url) const override;

    // The decision alone: true when the call may go ahead. Never allocates.
    bool allows(std::string_view command, std::string_view window_label,
                const std::optional<url::Url>& page_url) const noexcept;

    const std::vector<PermissionGroup>& catalogue() const { return catalogue_; }
    const std::vector<AccessEntry>& table() const { return table_; }
    // nullptr when the table has no entry for the command.
    const AccessEntry* find(std::string_view command) const noexcept;

  private:
    ShellAccessPolicy() = default;
    bool table_allows(std::string_view command, std::string_view window_label,
                      const std::optional<url::Url>& page_url, bool local) const noexcept;

    url::Url frontend_;
    std::vector<PermissionGroup> catalogue_;
    std::vector<AccessEntry> table_;
};

}  // namespace quarnel::shell
