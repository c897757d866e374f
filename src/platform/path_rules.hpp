#pragma once
// The path text rules of both systems the shell runs on, as pure functions over UTF-8 text:
// nothing here reads the disk or asks the system. Both rule sets exist in every build so that
// each can be checked anywhere; a caller picks one with PathStyle (kNativePathStyle for "ours").
//
// Windows text knows three roots: a drive ("C:", absolute with a separator after it), a share
// ("\\server\share"), and a bare separator (rooted on the current drive). Both '/' and '\' are
// separators there and results use '\'. Drive letters and share names compare without case.
#include <span>
#include <string>
#include <string_view>

namespace quarnel::platform::path_rules {

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// Collapses repeated separators, "." and "name/.." (a relative path keeps the ".." that climb
// above its start; an absolute one drops them at the root). One trailing separator is kept;
// nothing left is "." (after a drive: "C:.").
std::string normalize(PathStyle style, std::string_view path);

// The non-empty parts joined with the separator, then normalized; "." when there are none.
// On Windows, parts after the first never form a share root.
std::string join(PathStyle style, std::span<const std::string> parts);

// Like a series of "cd": from the last part back to the first absolute one, then against `cwd`
// (an absolute path). Normalized, without a trailing separator. On Windows a part on another
// drive than the one being resolved is skipped, and a drive-relative path on a drive other than
// cwd's is taken against that drive's root.
std::string resolve(PathStyle style, std::span<const std::string> parts, std::string_view cwd);

// The path without its last name and the separators around it; the root stays as written,
// and a bare name gives ".".
std::string dirname(PathStyle style, std::string_view path);

// The last name, trailing separators ignored; `ext` is cut from its end unless it is all of it.
std::string basename(PathStyle style, std::string_view path, std::string_view ext = {});

// From the last '.' of the last name on; empty when the name has no '.' after its first
// character, and for "..".
std::string extname(PathStyle style, std::string_view path);

// POSIX: starts with '/'. Windows: starts with a separator, or a drive and a separator.
bool is_absolute(PathStyle style, std::string_view path);

}  // namespace quarnel::platform::path_rules
