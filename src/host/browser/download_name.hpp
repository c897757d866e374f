#pragma once
// What a file a page downloads is called on disk, whatever name the server suggested.
#include <string>
#include <string_view>

namespace quarnel::host::browser {

// Windows adds reserved device names and more forbidden characters to what POSIX forbids.
enum class NameRules { Posix, Windows };

#ifdef _WIN32
inline constexpr NameRules kNativeNameRules = NameRules::Windows;
#else
inline constexpr NameRules kNativeNameRules = NameRules::Posix;
#endif

// A name that stays inside the folder it is joined to and reads as what it is: the last path
// component only, no control or format characters (bidi controls among them), not hidden, not a
// reserved device, at most kMaxNameBytes of UTF-8;
// "download" when nothing usable is left. A type that Explorer acts on when it only lists the
// folder (.url, .lnk, .scf, .library-ms, .searchConnector-ms, .settingcontent-ms, .search-ms,
// and desktop.ini) gets ".download" after its name, under both rules.
[[nodiscard]] std::string safe_download_name(std::string_view suggested, NameRules rules);
inline constexpr std::size_t kMaxNameBytes = 200;

// True when Windows takes the name for a device in every folder (CON, NUL, COM1, COM¹, LPT² …),
// with or without an extension and trailing spaces.
[[nodiscard]] bool is_windows_device_name(std::string_view name);

// "report.csv", 2 → "report (2).csv"; n = 0 gives the name itself.
[[nodiscard]] std::string numbered_name(std::string_view name, unsigned n);

// The title bar while a download runs: "<title> — Downloading <name> <percent>%".
[[nodiscard]] std::string download_title(std::string_view title, std::string_view name,
                                         int percent);

}  // namespace quarnel::host::browser
