#pragma once
// Keyboard shortcuts of menu items, written the way pages write them ("CmdOrCtrl+Shift+S"),
// and their forms for GTK and for Win32 accelerator tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarnel::host {

struct Accelerator {
    bool control = false;  // "Ctrl", and "CmdOrCtrl": these systems have no Command key
    bool shift = false;
    bool alt = false;
    bool super = false;  // "Super", "Meta", "Cmd"
    // The key in canonical spelling: "S", "7", "F5", "PageUp", "Space", or one of - = , . / ; ' [ ]
    // \ `
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// Modifiers and one key joined with '+', case-insensitive; a clear text for anything else.
[[nodiscard]] Expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// For gtk_accelerator_parse: "<Control><Shift>s".
std::string gtk_accelerator_text(const Accelerator& accelerator);

// An ACCEL entry's fVirt flags and virtual-key code. Windows accelerators can't hold the
// Super (Windows) key: none then.
struct Win32Accelerator {
    std::uint8_t flags = 0;  // FVIRTKEY | FSHIFT | FCONTROL | FALT
    std::uint16_t key = 0;   // VK_*
    bool operator==(const Win32Accelerator&) const = default;
};
std::optional<Win32Accelerator> win32_accelerator(const Accelerator& accelerator);

}  // namespace quarnel::host
