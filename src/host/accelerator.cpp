/*
 * Parses shortcut texts into an Accelerator and turns that into the forms GTK and Win32 take.
 * parse_accelerator splits the text at '+' and brings the key to one canonical spelling through
 * canonical_key. Both output functions rely on that spelling and look it up in the same key table,
 * so a new named key needs just one row there. "CmdOrCtrl+Shift+S" becomes control, shift and key
 * "S", then "<Control><Shift>s" for GTK, or flags 0x0D with key 0x53 for Win32.
 */
#include "host/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quarnel::host {

namespace {

// Win32's values, spelled out so that this file builds (and is tested) on every system.
constexpr std::uint8_t kVirtKey = 0x01, kShift = 0x04, kControl = 0x08, kAlt = 0x10;

// One row ties together the spellings a page may use and the names each platform wants. The
// aliases must be lower case, because parsed words are lowered before the lookup.
struct NamedKey {
    std::string_view canonical;
    std::string_view aliases;  // lower case, space separated, canonical name included
    std::string_view gtk;      // keysym name
    std::uint16_t vk;
};

// The array size is part of the type, so adding a row means raising the number too. '+' separates
// parts and can't be written as a key itself, which is why "plus" is an alias of the "=" row.
constexpr std::array<NamedKey, 25> kNamedKeys = {{
    {"Space", "space", "space", 0x20},
    {"Tab", "tab", "Tab", 0x09},
    {"Enter", "enter return", "Return", 0x0D},
    {"Escape", "escape esc", "Escape", 0x1B},
    {"Backspace", "backspace", "BackSpace", 0x08},
    {"Delete", "delete del", "Delete", 0x2E},
    {"Insert", "insert ins", "Insert", 0x2D},
    {"Home", "home", "Home", 0x24},
    {"End", "end", "End", 0x23},
    {"PageUp", "pageup", "Page_Up", 0x21},
    {"PageDown", "pagedown", "Page_Down", 0x22},
    {"Left", "left arrowleft", "Left", 0x25},
    {"Up", "up arrowup", "Up", 0x26},
    {"Right", "right arrowright", "Right", 0x27},
    {"Down", "down arrowdown", "Down", 0x28},
    {"=", "= plus equal", "equal", 0xBB},  // the key that carries '+' on common layouts
    {"-", "- minus", "minus", 0xBD},
    {",", ", comma", "comma", 0xBC},
    {".", ". period", "period", 0xBE},
    {"/", "/ slash", "slash", 0xBF},
    {";", "; semicolon", "semicolon", 0xBA},
    {"'", "' quote", "apostrophe", 0xDE},
    {"[", "[ bracketleft", "bracketleft", 0xDB},
    {"]", "] bracketright", "bracketright", 0xDD},
    {"\\", "\\ backslash", "backslash", 0xDC},
}};
// Held outside the array, so code that walks kNamedKeys alone would miss it; named_key checks it
// separately.
constexpr NamedKey kBackquote{"`", "` backquote", "grave", 0xC0};

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // of non-ASCII text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Compares whole words only: "page" doesn't match "pageup". The list must be separated by single
// spaces, with none at the end.
bool has_alias(std::string_view aliases, std::string_view word) {
    while (!aliases.empty()) {
        auto space = aliases.find(' ');
        if (aliases.substr(0, space) == word) return true;
        if (space == std::string_view::npos) break;
        aliases.remove_prefix(space + 1);
    }
    return false;
}

// Serves two kinds of caller: the parser passes lowered words, which match an alias, and the
// output functions pass canonical names such as "PageUp", which match only the second comparison.
// The pointer refers to a constant table and stays valid.
const NamedKey* named_key(std::string_view word) {
    for (const auto& key : kNamedKeys)
        if (has_alias(key.aliases, word) || key.canonical == word) return &key;
    if (has_alias(kBackquote.aliases, word)) return &kBackquote;
    return nullptr;
}

// F1 to F24: the number, or 0.
int function_key(std::string_view word) {
    // Expects a lowered word. The length limit of three also keeps the number too small to
    // overflow.
    if (word.size() < 2 || word.size() > 3 || word[0] != 'f') return 0;
    int number = 0;
    for (char c : word.substr(1)) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    // A leading zero is refused, so "f05" is no key, and "f25" is out of range.
    return word[1] != '0' && number >= 1 && number <= 24 ? number : 0;
}

// Gives the one spelling stored in Accelerator::key, so that "esc" and "Escape" compare equal
// after parsing. Letters and digits are tried first, then function keys, then the table; letters
// come out in upper case.
std::optional<std::string> canonical_key(std::string_view token) {
    std::string word = lower(token);
    if (word.size() == 1 && std::isalnum(static_cast<unsigned char>(word[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))));
    if (int f = function_key(word)) return "F" + std::to_string(f);
    if (const NamedKey* key = named_key(word)) return std::string(key->canonical);
    return std::nullopt;
}

}  // namespace

// Reads the parts from left to right, each being a modifier or the key, and stops at the first
// fault with a text that quotes the whole input. Modifiers must come first, none may occur twice,
// and exactly one key is required.
Expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    Accelerator result;
    bool have_key = false;
    std::string_view rest = text;
    if (rest.empty()) return unexpected(std::string("an accelerator can't be empty"));
    while (true) {
        auto plus = rest.find('+');
        // When no '+' is left, plus is npos and substr takes all the remaining text as the last
        // part.
        std::string_view token = rest.substr(0, plus);
        while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
        while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
        // Catches "Ctrl++S" as well as a trailing plus: after "Ctrl+" the rest is empty, and the
        // loop runs once more to find that out.
        if (token.empty()) {
            return unexpected("accelerator " + std::string(text) +
                              " has an empty part (write Plus for the + key)");
        }
        std::string word = lower(token);
        // Points at the flag this part sets, or stays null when the part has to be a key.
        bool* modifier = nullptr;
        if (word == "ctrl" || word == "control" || word == "cmdorctrl" ||
            word == "commandorcontrol" || word == "cmdorcontrol" || word == "commandorctrl")
            modifier = &result.control;
        else if (word == "shift")
            modifier = &result.shift;
        else if (word == "alt" || word == "option")
            modifier = &result.alt;
        else if (word == "super" || word == "meta" || word == "cmd" || word == "command")
            modifier = &result.super;

        if (modifier) {
            if (have_key) {
                return unexpected("accelerator " + std::string(text) +
                                  ": modifiers come before the key");
            }
            // The flag is what counts, not the word: "Ctrl+CmdOrCtrl+S" is a repeat, since both
            // words set control.
            if (*modifier) {
                return unexpected("accelerator " + std::string(text) + " repeats " +
                                  std::string(token));
            }
            *modifier = true;
        } else {
            if (have_key) {
                return unexpected("accelerator " + std::string(text) + " has more than one key");
            }
            auto key = canonical_key(token);
            if (!key) {
                return unexpected("accelerator " + std::string(text) + ": unknown key " +
                                  std::string(token));
            }
            result.key = std::move(*key);
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    // Reached by texts made of modifiers alone, such as "Ctrl+Shift".
    if (!have_key) return unexpected("accelerator " + std::string(text) + " has no key");
    return result;
}

std::string gtk_accelerator_text(const Accelerator& accelerator) {
    std::string text;
    if (accelerator.control) text += "<Control>";
    if (accelerator.shift) text += "<Shift>";
    if (accelerator.alt) text += "<Alt>";
    if (accelerator.super) text += "<Super>";
    const std::string& key = accelerator.key;
    // GTK's name for a letter key is the lower-case letter, with Shift expressed by its own tag,
    // so the stored "S" is lowered again.
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    } else if (const NamedKey* named = named_key(key)) {
        text += named->gtk;
    } else {
        text += key;  // F1 to F24 are keysym names already
    }
    return text;
}

std::optional<Win32Accelerator> win32_accelerator(const Accelerator& accelerator) {
    if (accelerator.super) return std::nullopt;
    Win32Accelerator result;
    result.flags = kVirtKey;
    if (accelerator.shift) result.flags |= kShift;
    if (accelerator.control) result.flags |= kControl;
    if (accelerator.alt) result.flags |= kAlt;
    const std::string& key = accelerator.key;
    // Depends on the upper case that parsing stores: a lower-case 's' is 0x73, which is the
    // virtual-key code of F4.
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        result.key = static_cast<std::uint8_t>(key[0]);  // VK codes of A-Z and 0-9 are ASCII
    } else if (int f = function_key(lower(key))) {
        result.key = static_cast<std::uint16_t>(0x70 + f - 1);  // VK_F1 onwards
    } else if (const NamedKey* named = named_key(key)) {
        result.key = named->vk;
    } else {
        // A default-built Accelerator with an empty key ends here, as does any key text outside
        // the canonical spellings.
        return std::nullopt;
    }
    return result;
}

}  // namespace quarnel::host
