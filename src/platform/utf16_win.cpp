/*
 * Converts text between UTF-8 and UTF-16 and prepares long paths for Win32 calls. Each conversion
 * calls the API twice, first for the size and then to fill a string of that size.
 */
#include "platform/utf16_win.hpp"

#include <climits>

namespace quarnel::platform {

std::wstring to_utf16(std::string_view text) {
    // The API takes an int length and fails on zero, so empty and oversized text both give an
    // empty string.
    if (text.empty() || text.size() > INT_MAX) return {};
    int size = static_cast<int>(text.size());
    int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    int size = static_cast<int>(text.size());
    int needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), needed, nullptr,
                              nullptr);
    }
    return narrow;
}

std::wstring long_path(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    // MAX_PATH counts the terminating null, so 259 characters still fit and 260 need the prefix.
    if (text.size() < MAX_PATH || text.starts_with(L"\\\\?\\")) return text;
    // The prefix turns off the system's own conversion of '/', so it is done here.
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
    }
    // Only fully qualified paths can take the prefix: a share, or a drive with its root.
    if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
    bool drive_root =
        text.size() >= 3 && text[1] == L':' && text[2] == L'\\' &&
        ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
    // Other paths, such as "C:x" or relative ones, go back with their original separators.
    return drive_root ? L"\\\\?\\" + text : path.wstring();
}

}  // namespace quarnel::platform
