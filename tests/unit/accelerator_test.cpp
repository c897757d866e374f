// Menu accelerators as pages write them, and the forms GTK and Win32 accelerator tables take.
#include "host/accelerator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using quarnel::host::gtk_accelerator_text;
using quarnel::host::parse_accelerator;
using quarnel::host::win32_accelerator;
using quarnel::host::Win32Accelerator;

namespace {

// Flag bits of the Win32 form, joined with OR: Ctrl+Shift+S expects 0x01 | 0x08 | 0x04 = 0x0D.
// kVirt is set in each expected entry, because the second value is a virtual key code and not a
// character.
constexpr std::uint8_t kVirt = 0x01, kShift = 0x04, kCtrl = 0x08, kAlt = 0x10;

// One accepted text with its two expected forms. An empty win32 says the accelerator has no Win32
// table entry, while its GTK form still exists.
struct Valid {
    const char* text;
    const char* gtk;
    std::optional<Win32Accelerator> win32;
};

}  // namespace

// Letter case, blanks around the parts and aliases must not change the result. Function keys count
// up from 0x70, so F4 is 0x70 + 3 = 0x73 and F24 is 0x70 + 23 = 0x87. Ctrl+Plus and Ctrl+= both
// mean the = key, 0xBB, and neither gains a Shift.
TEST(Accelerator, ValidTextsGiveTheGtkAndWin32Forms) {
    const Valid cases[] = {
        {"CmdOrCtrl+Shift+S", "<Control><Shift>s", Win32Accelerator{kVirt | kCtrl | kShift, 'S'}},
        {"ctrl+shift+k", "<Control><Shift>k", Win32Accelerator{kVirt | kCtrl | kShift, 'K'}},
        {"CommandOrControl+O", "<Control>o", Win32Accelerator{kVirt | kCtrl, 'O'}},
        {"Alt+F4", "<Alt>F4", Win32Accelerator{kVirt | kAlt, 0x73}},
        {"F11", "F11", Win32Accelerator{kVirt, 0x7A}},
        {"f24", "F24", Win32Accelerator{kVirt, 0x87}},
        {"Control+7", "<Control>7", Win32Accelerator{kVirt | kCtrl, '7'}},
        {"Ctrl+Plus", "<Control>equal", Win32Accelerator{kVirt | kCtrl, 0xBB}},
        {"Ctrl+=", "<Control>equal", Win32Accelerator{kVirt | kCtrl, 0xBB}},
        {"Ctrl+-", "<Control>minus", Win32Accelerator{kVirt | kCtrl, 0xBD}},
        {"Ctrl+,", "<Control>comma", Win32Accelerator{kVirt | kCtrl, 0xBC}},
        {"Ctrl+`", "<Control>grave", Win32Accelerator{kVirt | kCtrl, 0xC0}},
        {"Shift+Delete", "<Shift>Delete", Win32Accelerator{kVirt | kShift, 0x2E}},
        {"Alt+Enter", "<Alt>Return", Win32Accelerator{kVirt | kAlt, 0x0D}},
        {"Ctrl+PageDown", "<Control>Page_Down", Win32Accelerator{kVirt | kCtrl, 0x22}},
        {"Option+ArrowUp", "<Alt>Up", Win32Accelerator{kVirt | kAlt, 0x26}},
        {"Ctrl+Space", "<Control>space", Win32Accelerator{kVirt | kCtrl, 0x20}},
        {"Esc", "Escape", Win32Accelerator{kVirt, 0x1B}},
        {" Ctrl + A ", "<Control>a", Win32Accelerator{kVirt | kCtrl, 'A'}},
        // The Windows key can't be part of a Win32 accelerator table.
        {"Super+L", "<Super>l", std::nullopt},
        {"Cmd+Q", "<Super>q", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_accelerator(c.text);
        // The next lines dereference the result, so a refusal has to end the test here, with its
        // reason in the message.
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(gtk_accelerator_text(*parsed), c.gtk);
        // Two empty optionals compare equal, which is how the Super and Cmd rows pass.
        EXPECT_EQ(win32_accelerator(*parsed), c.win32);
    }
}

TEST(Accelerator, InvalidTextsAreRefusedWithTheReason) {
    // The reason quotes the text as written, so the row of two blanks expects four in a row: its
    // own two and one on each side. An unknown name counts as a key even where a modifier may be
    // meant, as with Hyper. F0 and F25 mark both ends of the accepted function keys.
    const std::pair<const char*, const char*> cases[] = {
        {"", "an accelerator can't be empty"},
        {"  ", "accelerator    has an empty part (write Plus for the + key)"},
        {"Ctrl+", "accelerator Ctrl+ has an empty part (write Plus for the + key)"},
        {"Ctrl++", "accelerator Ctrl++ has an empty part (write Plus for the + key)"},
        {"Ctrl+Shift", "accelerator Ctrl+Shift has no key"},
        {"Ctrl+A+B", "accelerator Ctrl+A+B has more than one key"},
        {"A+Ctrl", "accelerator A+Ctrl: modifiers come before the key"},
        {"Ctrl+Control+A", "accelerator Ctrl+Control+A repeats Control"},
        {"Ctrl+Hyper", "accelerator Ctrl+Hyper: unknown key Hyper"},
        {"Ctrl+F25", "accelerator Ctrl+F25: unknown key F25"},
        {"Ctrl+F0", "accelerator Ctrl+F0: unknown key F0"},
        {"Ctrl+é", "accelerator Ctrl+é: unknown key é"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        auto parsed = parse_accelerator(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), reason);
    }
}
