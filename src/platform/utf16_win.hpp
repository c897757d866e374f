#pragma once
// The Windows API edge: text is UTF-8 inside the shell and UTF-16 at every Win32 call.
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quarnel::platform {

// Ill-formed input is replaced with U+FFFD rather than failing: these texts are names and
// messages, never security decisions.
std::wstring to_utf16(std::string_view text);
std::string to_utf8(std::wstring_view text);

// A path Win32 file functions accept beyond MAX_PATH: absolute paths that long get the
// "\\?\" prefix (or "\\?\UNC\" for shares) with separators made backslashes.
std::wstring long_path(const std::filesystem::path& path);

// A procedure that an older system may lack; null when absent.
template <class Fn>
Fn system_procedure(const wchar_t* module, const char* name) {
    HMODULE handle = ::GetModuleHandleW(module);
    FARPROC proc = handle ? ::GetProcAddress(handle, name) : nullptr;
    // Through the generic function type, which GCC allows casting to any other.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace quarnel::platform
