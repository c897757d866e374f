/*
 * Works on path text in two steps: split_root takes the root off the front, and normalize_names
 * folds "." and ".." out of the names behind it. normalize puts the two results back together;
 * join pastes its parts into one text and hands that to normalize, while resolve walks its parts
 * backwards, collecting names until it has a full root. dirname, basename and extname cut the text
 * as written, without normalizing it. No state is kept between calls.
 */
#include "platform/path_rules.hpp"

#include <vector>

namespace quarnel::platform::path_rules {

namespace {
bool is_separator(PathStyle style, char c) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}
char separator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }
bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool has_drive(PathStyle style, std::string_view path) {
    return style == PathStyle::windows && path.size() >= 2 && is_drive_letter(path[0]) &&
           path[1] == ':';
}

// Folds only ASCII letters; other bytes, those of UTF-8 sequences included, must match exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// On Windows device and absolute vary separately: "C:\a" has both, "C:a" has only the device, and
// "\a" is absolute without one. A path with neither is plain relative.
struct Root {
    std::string device;   // "C:" or "\\server\share" with backslashes; empty otherwise
    std::size_t end = 0;  // where the names after the root begin
    bool absolute = false;
};

// Expects two leading separators. "\\srv\pub\x" gives the device "\\srv\pub" and end 10, where "x"
// starts. When the server or share name is missing, the path counts as rooted with end 1, and
// normalize_names skips the extra separators as empty names.
Root windows_share_root(std::string_view path) {
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    const std::size_t n = path.size();
    std::size_t server_end = 2;
    while (server_end < n && !sep(path[server_end])) ++server_end;
    if (server_end == 2 || server_end == n) return {"", 1, true};
    std::size_t share = server_end;
    while (share < n && sep(path[share])) ++share;
    std::size_t share_end = share;
    while (share_end < n && !sep(path[share_end])) ++share_end;
    if (share_end == share) return {"", 1, true};
    std::string device = "\\\\";
    device.append(path.substr(2, server_end - 2))
        .append("\\")
        .append(path.substr(share, share_end - share));
    // The separator after the share name belongs to the root.
    return {std::move(device), share_end < n ? share_end + 1 : share_end, true};
}

Root split_root(PathStyle style, std::string_view path) {
    if (path.empty()) return {};
    if (style == PathStyle::posix) {
        if (path[0] == '/') return {"", 1, true};
        return {};
    }
    if (is_separator(style, path[0])) {
        if (path.size() > 1 && is_separator(style, path[1])) return windows_share_root(path);
        return {"", 1, true};
    }
    if (has_drive(style, path)) {
        if (path.size() > 2 && is_separator(style, path[2])) {
            return {std::string(path.substr(0, 2)), 3, true};
        }
        return {std::string(path.substr(0, 2)), 2, false};
    }
    return {};
}

// The names of `tail` with "." and "name/.." taken out; ".." above the start is kept only when
// `keep_climbs` (a relative path).
std::string normalize_names(PathStyle style, std::string_view tail, bool keep_climbs) {
    std::vector<std::string_view> names;
    std::size_t i = 0;
    while (i < tail.size()) {
        std::size_t end = i;
        while (end < tail.size() && !is_separator(style, tail[end])) ++end;
        std::string_view name = tail.substr(i, end - i);
        i = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // A kept ".." must not be cancelled by the next one: the relative "../x/../../y" drops
            // x but keeps both climbs, giving "../../y".
            if (!names.empty() && names.back() != "..") {
                names.pop_back();
            } else if (keep_climbs) {
                names.push_back(name);
            }
            continue;
        }
        names.push_back(name);
    }
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty()) out += separator(style);
        out.append(name);
    }
    return out;
}

// The last name's start and end, after the drive and without trailing separators.
std::pair<std::size_t, std::size_t> last_name(PathStyle style, std::string_view path) {
    // Starting after the drive keeps "C:" out of the name, so "C:a.txt" yields "a.txt".
    const std::size_t start = has_drive(style, path) ? 2 : 0;
    std::size_t end = path.size();
    while (end > start && is_separator(style, path[end - 1])) --end;
    std::size_t begin = end;
    while (begin > start && !is_separator(style, path[begin - 1])) --begin;
    return {begin, end};
}
}  // namespace

std::string normalize(PathStyle style, std::string_view path) {
    if (path.empty()) return ".";
    Root root = split_root(style, path);
    std::string names = normalize_names(style, path.substr(root.end), !root.absolute);
    const char sep = separator(style);
    // An absolute root ends in a separator even with no names after it: "/.." gives "/" and
    // "\\srv\pub" gives "\\srv\pub\".
    if (names.empty()) return root.absolute ? root.device + sep : root.device + ".";
    std::string out = root.device;
    if (root.absolute) out += sep;
    out += names;
    if (is_separator(style, path.back())) out += sep;
    return out;
}

std::string join(PathStyle style, std::span<const std::string> parts) {
    std::string joined;
    std::string_view first;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (joined.empty()) {
            first = part;
        } else {
            joined += separator(style);
        }
        joined += part;
    }
    if (joined.empty()) return ".";
    // Only a first part that itself starts like "\\server" may make a share root; "\" joined
    // with "\server" must not.
    if (style == PathStyle::windows) {
        bool first_is_share = first.size() > 2 && is_separator(style, first[0]) &&
                              is_separator(style, first[1]) && !is_separator(style, first[2]);
        // For the parts "\" and "\srv" the joined text is "\\\srv"; its three leading separators
        // shrink to one, so normalize sees a rooted path and not a share.
        std::size_t leading = 0;
        while (leading < joined.size() && is_separator(style, joined[leading])) ++leading;
        if (!first_is_share && leading >= 2) joined.replace(0, leading, "\\");
    }
    return normalize(style, joined);
}

std::string resolve(PathStyle style, std::span<const std::string> parts, std::string_view cwd) {
    const char sep = separator(style);
    std::string device;
    std::string tail;
    bool absolute = false;
    std::string drive_root;
    // Runs from the last part down to left == 0, which stands for cwd.
    for (std::size_t left = parts.size() + 1; left-- > 0;) {
        std::string_view part;
        if (left > 0) {
            part = parts[left - 1];
        } else if (device.empty() || equal_ignoring_case(split_root(style, cwd).device, device)) {
            part = cwd;
        } else {
            // Example: "D:x" with the cwd "C:\w" becomes "D:\x". drive_root is declared outside
            // this branch because part only views its text.
            drive_root = device + sep;
            part = drive_root;
        }
        if (part.empty()) continue;
        Root root = split_root(style, part);
        if (!root.device.empty() && !device.empty() && !equal_ignoring_case(root.device, device)) {
            continue;
        }
        // The first device met, counting from the right, also sets the spelling: "C:\x" followed
        // by "c:y" resolves to "c:\x\y".
        if (device.empty()) device = root.device;
        // Once the tail is absolute, earlier parts can only supply a drive. For "D:\a" and "\b",
        // the second part fixes the names and the first adds just "D:", giving "D:\b".
        if (!absolute) {
            tail = std::string(part.substr(root.end)) + sep + tail;
            absolute = root.absolute;
        }
        if (absolute && (style == PathStyle::posix || !device.empty())) break;
    }
    std::string names = normalize_names(style, tail, !absolute);
    if (absolute) return device + sep + names;
    std::string out = device + names;
    return out.empty() ? "." : out;
}

std::string dirname(PathStyle style, std::string_view path) {
    if (path.empty()) return ".";
    const std::size_t root_end = split_root(style, path).end;
    if (root_end == path.size()) return std::string(path);
    // Three cuts, none going past the root: trailing separators, the last name, then the
    // separators before it. "/a//b/" shrinks to "/a//b", then "/a//", then "/a".
    std::size_t end = path.size();
    while (end > root_end && is_separator(style, path[end - 1])) --end;
    while (end > root_end && !is_separator(style, path[end - 1])) --end;
    while (end > root_end && is_separator(style, path[end - 1])) --end;
    // A drive counts as a root here, so "C:a" gives "C:" and not ".".
    if (end == root_end && root_end == 0) return ".";
    return std::string(path.substr(0, end));
}

std::string basename(PathStyle style, std::string_view path, std::string_view ext) {
    auto [begin, end] = last_name(style, path);
    std::string_view name = path.substr(begin, end - begin);
    if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
        name.remove_suffix(ext.size());
    }
    return std::string(name);
}

std::string extname(PathStyle style, std::string_view path) {
    auto [begin, end] = last_name(style, path);
    std::string_view name = path.substr(begin, end - begin);
    std::size_t dot = name.rfind('.');
    // A name that merely starts with its only dot has no extension: ".profile" gives nothing,
    // while "a.tar.gz" gives ".gz" and "a." gives ".". In ".." the last dot is at index 1, so that
    // name needs its own test.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return std::string(name.substr(dot));
}

bool is_absolute(PathStyle style, std::string_view path) {
    if (path.empty()) return false;
    if (is_separator(style, path[0])) return true;
    // "C:x" is not absolute: it depends on the current directory of that drive.
    return has_drive(style, path) && path.size() > 2 && is_separator(style, path[2]);
}

}  // namespace quarnel::platform::path_rules
