#include "host/browser/download_name.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/utf8.hpp"

namespace quarnel::host::browser {

namespace {

constexpr std::string_view kFallbackName = "download";
// What a name that Explorer would act on gets at its end: the file keeps its content and its
// old name stays readable, but it is no longer of that type.
constexpr std::string_view kInertSuffix = ".download";
// An extension longer than this is more likely part of the name than a file type.
constexpr std::size_t kMaxExtensionBytes = 16;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Unicode format characters (general category Cf, Unicode 15): invisible, and the bidi controls
// among them make "invoice\u202Efdp.exe" display as "invoiceexe.pdf".
constexpr std::array<std::pair<char32_t, char32_t>, 21> kFormatCharacters{{
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// Format characters and the C1 controls (U+0080 to U+009F) show as nothing or as boxes; the
// name is read by a person, so they go.
bool is_invisible(char32_t c) {
    if (c >= 0x80 && c <= 0x9F) return true;
    return std::any_of(kFormatCharacters.begin(), kFormatCharacters.end(),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// `text` is valid UTF-8.
std::string without_invisible_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (!is_invisible(c)) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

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

// Files Explorer reads as soon as it lists their folder: shortcuts, shell command files, library
// and search descriptions and a folder's settings name an icon or a target it then fetches,
// from a network share if they say so, and it sends the person's credentials to get it.
bool explorer_acts_on(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kExtensions{
        ".URL",      ".LNK", ".SCF", ".LIBRARY-MS", ".SEARCHCONNECTOR-MS", ".SETTINGCONTENT-MS",
        ".SEARCH-MS"};
    std::string folded = upper(name);
    if (folded == "DESKTOP.INI") return true;
    auto dot = extension_start(folded);
    if (dot == folded.npos) return false;
    std::string_view extension = std::string_view(folded).substr(dot);
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

}  // namespace

bool is_windows_device_name(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    std::string stem = upper(trim(name.substr(0, name.find('.')), " "));
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return true;
    if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
    // Windows counts the superscripts ¹ ² ³ as digits here too.
    std::string_view number = std::string_view(stem).substr(3);
    return (number.size() == 1 && std::isdigit(static_cast<unsigned char>(number[0]))) ||
           number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string safe_download_name(std::string_view suggested, NameRules rules) {
    std::string text(suggested);
    // Invalid bytes would turn into something else on every system; keep their place visible.
    if (!platform::is_valid_utf8(text)) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '_';
        }
    } else {
        text = without_invisible_characters(text);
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
    if (rules == NameRules::Windows && is_windows_device_name(name)) name = shorten("_" + name);
    // On both systems: a Linux download folder may be a share that Windows machines list.
    if (explorer_acts_on(name)) name = shorten(name + std::string(kInertSuffix));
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
