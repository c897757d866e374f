/*
 * Holds the granted command names and the permission catalogue as constant data, and proves at
 * compile time that the two agree. Each catalogue group pairs a full command list with a default
 * list, and the defaults of the first nine groups, joined in order, must spell out the granted
 * names entry by entry. The policy builder turns these arrays into its runtime table and
 * catalogue, and its binary search relies on the sort order kept here. A change to a granted
 * family's default list therefore has to be matched in the granted names and their array size, or
 * compilation fails.
 */
#pragma once
// What pages may call, fixed when the executable is built: the command names of the host's nine
// granted families, and the permission catalogue those grants were resolved from.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace quarnel::shell::access {

// Every command the access table has an entry for, in name order (one entry a command).
inline constexpr std::array<std::string_view, 92> kGrantedCommands = {
    "host:app.bundle_type",
    "host:app.host_version",
    "host:app.identifier",
    "host:app.name",
    "host:app.register_listener",
    "host:app.remove_listener",
    "host:app.supports_multiple_windows",
    "host:app.version",
    "host:event.emit",
    "host:event.emit_to",
    "host:event.listen",
    "host:event.unlisten",
    "host:image.from_bytes",
    "host:image.from_path",
    "host:image.from_pixels",
    "host:image.rgba",
    "host:image.size",
    "host:menu.accelerator",
    "host:menu.append",
    "host:menu.create_default",
    "host:menu.get",
    "host:menu.insert",
    "host:menu.is_checked",
    "host:menu.is_enabled",
    "host:menu.items",
    "host:menu.new",
    "host:menu.popup",
    "host:menu.prepend",
    "host:menu.remove",
    "host:menu.remove_at",
    "host:menu.remove_window_menu",
    "host:menu.set_accelerator",
    "host:menu.set_as_app_menu",
    "host:menu.set_as_window_menu",
    "host:menu.set_checked",
    "host:menu.set_enabled",
    "host:menu.set_icon",
    "host:menu.set_text",
    "host:menu.text",
    "host:path.basename",
    "host:path.dirname",
    "host:path.extname",
    "host:path.is_absolute",
    "host:path.join",
    "host:path.normalize",
    "host:path.resolve",
    "host:path.resolve_directory",
    "host:resources.close",
    "host:tray.get_all",
    "host:tray.get_by_id",
    "host:tray.is_visible",
    "host:tray.new",
    "host:tray.rect",
    "host:tray.remove_by_id",
    "host:tray.set_icon",
    "host:tray.set_menu",
    "host:tray.set_show_menu_on_left_click",
    "host:tray.set_title",
    "host:tray.set_tooltip",
    "host:tray.set_visible",
    "host:webview.get_all",
    "host:webview.position",
    "host:webview.size",
    "host:webview.toggle_devtools",
    "host:window.available_monitors",
    "host:window.current_monitor",
    "host:window.cursor_position",
    "host:window.get_all",
    "host:window.inner_position",
    "host:window.inner_size",
    "host:window.is_always_on_top",
    "host:window.is_closable",
    "host:window.is_decorated",
    "host:window.is_enabled",
    "host:window.is_focused",
    "host:window.is_fullscreen",
    "host:window.is_maximizable",
    "host:window.is_maximized",
    "host:window.is_minimizable",
    "host:window.is_minimized",
    "host:window.is_on_all_workspaces",
    "host:window.is_resizable",
    "host:window.is_skip_taskbar",
    "host:window.is_visible",
    "host:window.monitor_from_point",
    "host:window.outer_position",
    "host:window.outer_size",
    "host:window.primary_monitor",
    "host:window.scale_factor",
    "host:window.theme",
    "host:window.title",
    "host:window.toggle_maximize",
};
// The runtime table copies this order and is searched with lower_bound, so an unsorted name could
// be missed and its calls refused. This also catches a name removed without lowering the array
// size: the unfilled last element is an empty view, which sorts before the real names.
static_assert(std::ranges::is_sorted(kGrantedCommands));
// is_sorted accepts equal neighbours, so duplicates need their own test. In a sorted array equal
// names are adjacent, which is why comparing neighbours is enough. A duplicate would give the
// runtime table a second entry that find() never returns, since lower_bound stops at the first.
static_assert(std::ranges::adjacent_find(kGrantedCommands) == kGrantedCommands.end());

// One group of the catalogue: an allow and a deny permission for each command, and a default
// set that allows `defaults`. Commands are the part after "<prefix><group>.".
struct CatalogueGroupData {
    // Host families carry the "host:" prefix here and the plug-in does not; command_name() adds it
    // when it is absent. The catalogue is ordered by this field.
    std::string_view name;
    // The spans only view their arrays, so they must refer to storage that outlives the group, as
    // the namespace-scope arrays below do. Each command here becomes two permissions: "hide" gives
    // "allow-hide" and "deny-hide".
    std::span<const std::string_view> commands;
    // Must be sorted and contained in `commands`, because make_group() writes each name as
    // "allow-<command>" without checking that such a permission exists. groups_well_formed()
    // enforces both rules.
    std::span<const std::string_view> defaults;
};

namespace detail {
// The default set of each family is exactly what the access table grants from it.
inline constexpr std::string_view kAppAll[] = {"bundle_type",
                                               "default_window_icon",
                                               "fetch_data_store_identifiers",
                                               "hide",
                                               "host_version",
                                               "identifier",
                                               "name",
                                               "register_listener",
                                               "remove_data_store",
                                               "remove_listener",
                                               "set_dock_visibility",
                                               "set_theme",
                                               "show",
                                               "supports_multiple_windows",
                                               "version"};
// Eight of the family's fifteen commands. The other seven, such as "hide" and "set_theme", appear
// in the catalogue but have no entry in the access table, so a call to "host:app.hide" is refused
// even from a local page.
inline constexpr std::string_view kAppDefault[] = {"bundle_type",
                                                   "host_version",
                                                   "identifier",
                                                   "name",
                                                   "register_listener",
                                                   "remove_listener",
                                                   "supports_multiple_windows",
                                                   "version"};
// This one array serves as both the command list and the default list of its group. A name added
// here is therefore meant for pages at once, and compilation fails until kGrantedCommands lists it
// too.
inline constexpr std::string_view kEventAll[] = {"emit", "emit_to", "listen", "unlisten"};
// Also used for both lists. Its five names fill the table directly after the four event commands.
inline constexpr std::string_view kImageAll[] = {"from_bytes", "from_path", "from_pixels", "rgba",
                                                 "size"};
// Used for both lists as well, so all 22 names are granted. Order is by character code, where a
// name comes before its own extensions: "remove", then "remove_at", then "remove_window_menu".
inline constexpr std::string_view kMenuAll[] = {"accelerator",
                                                "append",
                                                "create_default",
                                                "get",
                                                "insert",
                                                "is_checked",
                                                "is_enabled",
                                                "items",
                                                "new",
                                                "popup",
                                                "prepend",
                                                "remove",
                                                "remove_at",
                                                "remove_window_menu",
                                                "set_accelerator",
                                                "set_as_app_menu",
                                                "set_as_window_menu",
                                                "set_checked",
                                                "set_enabled",
                                                "set_icon",
                                                "set_text",
                                                "text"};
// Laid out in rows but sorted by reading across: "is_absolute" is followed by "join", not by
// "normalize". A new name has to be placed in that reading order.
inline constexpr std::string_view kPathAll[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
// A family with a single command still needs its own array, because the group's spans have to view
// one.
inline constexpr std::string_view kResourcesAll[] = {"close"};
// Sorted across the rows like the path list, and granted in full through the shared default span.
inline constexpr std::string_view kTrayAll[] = {
    "get_all",   "get_by_id",   "is_visible",
    "new",       "rect",        "remove_by_id",
    "set_icon",  "set_menu",    "set_show_menu_on_left_click",
    "set_title", "set_tooltip", "set_visible"};
// Only four of these 18 commands are in the default list below. A name added here alone extends
// the catalogue by an allow and a deny permission and leaves the access table as it is.
inline constexpr std::string_view kWebviewAll[] = {"clear_all_browsing_data",
                                                   "close",
                                                   "create",
                                                   "get_all",
                                                   "hide",
                                                   "navigate",
                                                   "position",
                                                   "print",
                                                   "reparent",
                                                   "set_auto_resize",
                                                   "set_background_color",
                                                   "set_focus",
                                                   "set_position",
                                                   "set_size",
                                                   "set_zoom",
                                                   "show",
                                                   "size",
                                                   "toggle_devtools"};
// To grant another webview command, add it here in sorted position, add its "host:webview." name
// to kGrantedCommands and raise that array's size. Leaving out any of these steps breaks the build
// rather than changing what pages may call.
inline constexpr std::string_view kWebviewDefault[] = {"get_all", "position", "size",
                                                       "toggle_devtools"};
// The 78 names yield 156 permissions in the catalogue. An underscore sorts before lowercase
// letters, so "set_max_size" comes before "set_maximizable" and "set_min_size" before
// "set_minimizable"; placing them the other way round fails the sort check.
inline constexpr std::string_view kWindowAll[] = {"available_monitors",
                                                  "center",
                                                  "close",
                                                  "create",
                                                  "current_monitor",
                                                  "cursor_position",
                                                  "destroy",
                                                  "get_all",
                                                  "hide",
                                                  "inner_position",
                                                  "inner_size",
                                                  "is_always_on_top",
                                                  "is_closable",
                                                  "is_decorated",
                                                  "is_enabled",
                                                  "is_focused",
                                                  "is_fullscreen",
                                                  "is_maximizable",
                                                  "is_maximized",
                                                  "is_minimizable",
                                                  "is_minimized",
                                                  "is_on_all_workspaces",
                                                  "is_resizable",
                                                  "is_skip_taskbar",
                                                  "is_visible",
                                                  "maximize",
                                                  "minimize",
                                                  "monitor_from_point",
                                                  "outer_position",
                                                  "outer_size",
                                                  "primary_monitor",
                                                  "request_user_attention",
                                                  "scale_factor",
                                                  "set_always_on_bottom",
                                                  "set_always_on_top",
                                                  "set_background_color",
                                                  "set_badge_count",
                                                  "set_badge_label",
                                                  "set_closable",
                                                  "set_content_protected",
                                                  "set_cursor_grab",
                                                  "set_cursor_icon",
                                                  "set_cursor_position",
                                                  "set_cursor_visible",
                                                  "set_decorations",
                                                  "set_effects",
                                                  "set_enabled",
                                                  "set_focus",
                                                  "set_focusable",
                                                  "set_fullscreen",
                                                  "set_icon",
                                                  "set_ignore_cursor_events",
                                                  "set_max_size",
                                                  "set_maximizable",
                                                  "set_min_size",
                                                  "set_minimizable",
                                                  "set_opacity",
                                                  "set_overlay_icon",
                                                  "set_position",
                                                  "set_progress_bar",
                                                  "set_resizable",
                                                  "set_shadow",
                                                  "set_simple_fullscreen",
                                                  "set_size",
                                                  "set_size_constraints",
                                                  "set_skip_taskbar",
                                                  "set_theme",
                                                  "set_title",
                                                  "set_title_bar_style",
                                                  "set_visible_on_all_workspaces",
                                                  "show",
                                                  "start_dragging",
                                                  "start_resize_dragging",
                                                  "theme",
                                                  "title",
                                                  "toggle_maximize",
                                                  "unmaximize",
                                                  "unminimize"};
// These 28 names close the granted table, after the 64 entries of the eight families before them,
// which makes up its 92. The remaining 50 window commands, such as "close" and "set_title", are in
// the catalogue only.
inline constexpr std::string_view kWindowDefault[] = {"available_monitors",
                                                      "current_monitor",
                                                      "cursor_position",
                                                      "get_all",
                                                      "inner_position",
                                                      "inner_size",
                                                      "is_always_on_top",
                                                      "is_closable",
                                                      "is_decorated",
                                                      "is_enabled",
                                                      "is_focused",
                                                      "is_fullscreen",
                                                      "is_maximizable",
                                                      "is_maximized",
                                                      "is_minimizable",
                                                      "is_minimized",
                                                      "is_on_all_workspaces",
                                                      "is_resizable",
                                                      "is_skip_taskbar",
                                                      "is_visible",
                                                      "monitor_from_point",
                                                      "outer_position",
                                                      "outer_size",
                                                      "primary_monitor",
                                                      "scale_factor",
                                                      "theme",
                                                      "title",
                                                      "toggle_maximize"};
// The window-state plug-in's commands; its default set is not part of what pages get.
inline constexpr std::string_view kWindowStateAll[] = {"filename", "restore_state",
                                                       "save_window_state"};
}  // namespace detail

// The root group; its default set is the nine families' default sets.
inline constexpr std::string_view kRootGroup = "host";
// The colon is part of the prefix, so a command such as "hostname" does not match it.
// ShellAccessPolicy::allows() uses this text to decide which commands need a table entry even on a
// local page, and command_name() uses it to tell whether a group name is already complete. Group
// names, granted names and this constant have to change together.
inline constexpr std::string_view kCommandPrefix = "host:";

// The groups below the root, in name order.
inline constexpr std::array<CatalogueGroupData, 10> kCatalogueGroups = {{
    {"host:app", detail::kAppAll, detail::kAppDefault},
    {"host:event", detail::kEventAll, detail::kEventAll},
    {"host:image", detail::kImageAll, detail::kImageAll},
    {"host:menu", detail::kMenuAll, detail::kMenuAll},
    {"host:path", detail::kPathAll, detail::kPathAll},
    {"host:resources", detail::kResourcesAll, detail::kResourcesAll},
    {"host:tray", detail::kTrayAll, detail::kTrayAll},
    {"host:webview", detail::kWebviewAll, detail::kWebviewDefault},
    {"host:window", detail::kWindowAll, detail::kWindowDefault},
    {"window-state", detail::kWindowStateAll, detail::kWindowStateAll},
}};
// The nine families granted to pages: every group but the plug-in's.
inline constexpr std::size_t kGrantedFamilies = 9;

namespace detail {
// Checks the catalogue on its own, without looking at the granted names. It is constexpr so that a
// broken rule is reported by the assertion below and costs nothing when the program runs.
constexpr bool groups_well_formed() {
    // Name order puts "window-state" behind each "host:" group. That matters because the granted
    // families are picked by position, as the first kGrantedFamilies elements.
    if (!std::ranges::is_sorted(kCatalogueGroups, {}, &CatalogueGroupData::name)) return false;
    // The policy builder puts the root group in front of these, so the root must sort before the
    // first one for the whole catalogue to be in name order. "host" does, being a prefix of
    // "host:app".
    if (kRootGroup >= kCatalogueGroups.front().name) return false;
    for (const auto& group : kCatalogueGroups) {
        // This has to come before the subset test, since std::ranges::includes gives a meaningful
        // answer only for sorted ranges.
        if (!std::ranges::is_sorted(group.commands) || !std::ranges::is_sorted(group.defaults))
            return false;
        // A default missing from the commands would make the default set name a permission that
        // make_group() never creates. For example, "get_all" passes for webview because the full
        // list has it, while a misspelt "getall" would fail here.
        if (!std::ranges::includes(group.commands, group.defaults)) return false;
    }
    return true;
}
// The table is exactly the families' default sets, named "host:<family>.<command>".
constexpr bool table_is_the_default_sets() {
    // Position in the granted table. It runs on across families instead of restarting, which is
    // what ties the order of the groups to the order of the table.
    std::size_t index = 0;
    // Leaves out the tenth group, so the plug-in's commands must not appear in the granted table.
    for (std::size_t g = 0; g < kGrantedFamilies; ++g) {
        const auto& group = kCatalogueGroups[g];
        // Drops the five characters of "host:", so "host:app" leaves "app". This is valid only for
        // groups that carry the prefix; "window-state" would be cut to "w-state", but the loop
        // ends before it.
        std::string_view family = group.name.substr(kCommandPrefix.size());
        for (std::string_view command : group.defaults) {
            // The defaults have outrun the table, so some default command has no granted name.
            // Testing first also keeps the subscript below in range.
            if (index >= kGrantedCommands.size()) return false;
            // Each default uses up exactly one entry, so a missing, extra or swapped name shows up
            // as a mismatch at that position or a later one.
            std::string_view entry = kGrantedCommands[index++];
            // Makes sure that remove_prefix() below does not cut more characters than the entry
            // has.
            if (!entry.starts_with(kCommandPrefix)) return false;
            entry.remove_prefix(kCommandPrefix.size());
            // The dot test stops a family from matching a longer name that merely begins with it,
            // as "app" would match "apple.name". If the entry ends right after the family, substr
            // gives an empty view, which is not ".", so the next substr stays within the entry.
            if (!entry.starts_with(family) || entry.substr(family.size(), 1) != ".") return false;
            // For "app.bundle_type" and the family "app", the dot is at position 3 and the text
            // from position 4 on, "bundle_type", must equal the default.
            if (entry.substr(family.size() + 1) != command) return false;
        }
    }
    // Entries left over would be grants that no default set accounts for. With the present lists
    // the index ends at 92, the size of the table.
    return index == kGrantedCommands.size();
}
}  // namespace detail
// Placed after the detail functions because a constexpr function must be defined before it is used
// in a constant expression.
static_assert(detail::groups_well_formed());
// Together with the sort check on kGrantedCommands, this also limits family names. A family
// "app-x" would follow "app" as a group, yet "host:app-x.a" sorts before "host:app.a", so the two
// orders could not both hold.
static_assert(detail::table_is_the_default_sets());

}  // namespace quarnel::shell::access
