#include "host/browser/download_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/utf8.hpp"

namespace quarnel::host::browser {

namespace {

constexpr std::string_view kFallbackName = "download";
// An extension longer than this is more likely part of the name than a file type.
constexpr std::size_t kMaxExtensionBytes = 16;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool forbidden_on_windows(char c) {
    return std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text, std::string_view chars) {
    auto first = text.find_first_not_of(chars);
    if (first == text.npos) return {};
    auto last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// CON, NUL, COM1 … name devices in every folder, with or without an extension.
bool is_reserved_on_windows(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    std::string stem = upper(trim(name.substr(0, name.find('.')), " "));
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           std::isdigit(static_cast<unsigned char>(stem[3]));
}

// Where an extension starts, or npos; a leading dot is not one.
std::size_t extension_start(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == name.npos || dot == 0) return name.npos;
    return dot;
}

// Cuts at a character boundary so that no UTF-8 sequence is left half.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

std::string shorten(std::string_view name) {
    if (name.size() <= kMaxNameBytes) return std::string(name);
    std::string_view extension;
    auto dot = extension_start(name);
    if (dot != name.npos && name.size() - dot <= kMaxExtensionBytes) extension = name.substr(dot);
    std::string_view stem = name.substr(0, name.size() - extension.size());
    stem = trim(cut_utf8(stem, kMaxNameBytes - extension.size()), " .");
    return std::string(stem) + std::string(extension);
}

}  // namespace

std::string safe_download_name(std::string_view suggested, NameRules rules) {
    std::string text(suggested);
    // Invalid bytes would turn into something else on every system; keep their place visible.
    if (!platform::is_valid_utf8(text)) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '_';
        }
    }
    // Both separators on both systems: a name from a server means nothing by either.
    auto separator = text.find_last_of("/\\");
    if (separator != text.npos) text.erase(0, separator + 1);

    for (char& c : text) {
        if (is_control(static_cast<unsigned char>(c)) ||
            (rules == NameRules::Windows && forbidden_on_windows(c))) {
            c = '_';
        }
    }
    // Leading dots hide a file (and make "." and ".."); Windows drops trailing dots and spaces.
    std::string name(trim(text, " ."));
    name = shorten(name);
    if (name.empty()) return std::string(kFallbackName);
    if (rules == NameRules::Windows && is_reserved_on_windows(name)) name = shorten("_" + name);
    return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    auto dot = extension_start(name);
    std::string stem(name.substr(0, dot));
    std::string extension(dot == name.npos ? std::string_view() : name.substr(dot));
    return stem + " (" + std::to_string(n) + ")" + extension;
}

std::string download_title(std::string_view title, std::string_view name, int percent) {
    return std::string(title) + " \u2014 Downloading " + std::string(name) + " " +
           std::to_string(std::clamp(percent, 0, 100)) + "%";
}

}  // namespace quarnel::host::browser
