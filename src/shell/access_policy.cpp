/*
 * Builds a table of granted commands once, then answers from it whether a page may make a call.
 * build() fills the catalogue and then the table, giving each command the same set of grants: one
 * for local pages and one for each configured origin. check_page_call() turns a refusal from
 * allows() into text, and allows() settles whether the page is local before it consults the table
 * through table_allows() and find(). The finished object is handed out as const, so lookups share
 * it without changing it.
 */
#include "shell/access_policy.hpp"

#include <algorithm>

#include "shell/access_policy_table.hpp"

namespace quarnel::shell {

namespace {

constexpr std::string_view kMainWindow = "main";

std::string command_name(std::string_view group, std::string_view command) {
    std::string name;
    // "window-state" gains the prefix and gives "host:window-state.filename", while "host:app"
    // already has it and gives "host:app.name".
    if (!group.starts_with(access::kCommandPrefix)) name = access::kCommandPrefix;
    name += group;
    name += '.';
    name += command;
    return name;
}

PermissionGroup make_group(const access::CatalogueGroupData& data) {
    PermissionGroup group{.name = std::string(data.name), .permissions = {}, .default_set = {}};
    group.permissions.reserve(data.commands.size() * 2);
    for (std::string_view command : data.commands) {
        std::string full = command_name(data.name, command);
        group.permissions.push_back(
            Permission{.identifier = "allow-" + std::string(command), .allow = {full}, .deny = {}});
        group.permissions.push_back(
            Permission{.identifier = "deny-" + std::string(command), .allow = {}, .deny = {full}});
    }
    group.default_set.identifier = "default";
    for (std::string_view command : data.defaults)
        group.default_set.permissions.push_back("allow-" + std::string(command));
    return group;
}

PermissionGroup make_root_group() {
    PermissionGroup root{
        .name = std::string(access::kRootGroup), .permissions = {}, .default_set = {}};
    root.default_set.identifier = "default";
    // Stops before the plug-in group, which sorts last, and adds set names such as
    // "host:app:default".
    for (std::size_t g = 0; g < access::kGrantedFamilies; ++g)
        root.default_set.permissions.push_back(std::string(access::kCatalogueGroups[g].name) +
                                               ":default");
    return root;
}

// Without an origin the grant keeps nullopt, which table_allows() reads as local pages only. The
// first pattern that fails to compile ends the whole build.
Expected<AccessGrant, std::string> make_grant(std::optional<std::string_view> origin) {
    auto window = access::WindowPattern::compile(kMainWindow);
    if (!window)
        return unexpected("window pattern " + std::string(kMainWindow) + ": " + window.error());
    AccessGrant grant{.origin = std::nullopt, .window = std::move(window.value())};
    if (origin) {
        auto pattern = url::OriginPattern::compile(*origin);
        if (!pattern)
            return unexpected("origin pattern " + std::string(*origin) + ": " + pattern.error());
        grant.origin = std::move(pattern.value());
    }
    return grant;
}

}  // namespace

Expected<std::shared_ptr<const ShellAccessPolicy>, std::string> ShellAccessPolicy::build(
    const AccessOrigins& origins) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<ShellAccessPolicy> policy(new ShellAccessPolicy());
    policy->frontend_ = origins.frontend_location;

    policy->catalogue_.reserve(access::kCatalogueGroups.size() + 1);
    policy->catalogue_.push_back(make_root_group());
    for (const auto& group : access::kCatalogueGroups)
        policy->catalogue_.push_back(make_group(group));

    // The views borrow the strings in `origins` and are used only within this call.
    std::vector<std::optional<std::string_view>> sources = {std::nullopt, origins.production,
                                                            origins.beta};
    if (origins.development) sources.emplace_back(*origins.development);
    policy->table_.reserve(access::kGrantedCommands.size());
    for (std::string_view command : access::kGrantedCommands) {
        AccessEntry entry{.command = command, .grants = {}};
        for (const auto& source : sources) {
            auto grant = make_grant(source);
            if (!grant) return unexpected("access policy: " + grant.error());
            entry.grants.push_back(std::move(grant.value()));
        }
        // Keeping the order of kGrantedCommands leaves the table sorted, as the binary search in
        // find() requires.
        policy->table_.push_back(std::move(entry));
    }
    return std::shared_ptr<const ShellAccessPolicy>(std::move(policy));
}

const AccessEntry* ShellAccessPolicy::find(std::string_view command) const noexcept {
    auto it = std::ranges::lower_bound(table_, command, {}, &AccessEntry::command);
    // lower_bound gives the first entry not less than the command, so a missing name lands on a
    // later entry or on the end, and both cases need a test.
    if (it == table_.end() || it->command != command) return nullptr;
    return &*it;
}

bool ShellAccessPolicy::table_allows(std::string_view command, std::string_view window_label,
                                     const std::optional<url::Url>& page_url,
                                     bool local) const noexcept {
    const AccessEntry* entry = find(command);
    if (!entry) return false;
    for (const auto& grant : entry->grants) {
        if (!grant.window.matches(window_label)) continue;
        // A local page matches only grants without an origin, and any other page only those with
        // one. A page that is not local and has no URL therefore matches nothing.
        if (local ? !grant.origin : (grant.origin && page_url && grant.origin->matches(*page_url)))
            return true;
    }
    return false;
}

bool ShellAccessPolicy::allows(std::string_view command, std::string_view window_label,
                               const std::optional<url::Url>& page_url) const noexcept {
    // A page is also local when the host serves it itself (packaged content or a custom
    // protocol); this host does neither, so only the frontend origin is local.
    const bool local = host::is_local_page(page_url, frontend_);
    // The host hands no streamed channel data to pages, so there is no internal command that
    // always goes ahead.
    if (command.starts_with(access::kCommandPrefix))
        return table_allows(command, window_label, page_url, local);
    // Outside the "host:" prefix a local page needs no table entry. Other pages still go through
    // the lookup, where each name carries the prefix, so they are refused.
    if (local) return true;
    return table_allows(command, window_label, page_url, local);
}

std::optional<std::string> ShellAccessPolicy::check_page_call(
    std::string_view command, std::string_view window_label,
    const std::optional<url::Url>& page_url) const {
    if (allows(command, window_label, page_url)) return std::nullopt;
    return host::refusal_text(command);
}

}  // namespace quarnel::shell
