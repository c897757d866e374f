// GTK takes every accelerator form the host makes, and menu texts keep their mnemonics.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "host/accelerator.hpp"
#include "host/gtk/menu_view.hpp"

// Every key is tried with all four modifiers at once, such as "Ctrl+Shift+Alt+Super+F24", so one
// pass covers both the key names and the modifier names that the host writes out for GTK.
TEST(GtkAccelerator, GtkParsesEveryKeyTheHostAccepts) {
    const char* keys[] = {"A",    "z",      "0",        "9",         "F1",     "F24",    "Space",
                          "Tab",  "Enter",  "Esc",      "Backspace", "Delete", "Insert", "Home",
                          "End",  "PageUp", "PageDown", "Left",      "Up",     "Right",  "Down",
                          "Plus", "-",      ",",        ".",         "/",      ";",      "'",
                          "[",    "]",      "\\",       "`"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        auto parsed = quarnel::host::parse_accelerator(std::string("Ctrl+Shift+Alt+Super+") + key);
        // A rejected key has no value to dereference, so the test stops here instead of going on
        // to the conversion.
        ASSERT_TRUE(parsed) << parsed.error();
        // GTK reports a text it can't parse by setting the key value to 0, hence the check for
        // non-zero below.
        guint keyval = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(quarnel::host::gtk_accelerator_text(*parsed).c_str(), &keyval,
                              &modifiers);
        EXPECT_NE(keyval, 0u);
        // Masking first keeps modifier bits outside these four from affecting the comparison.
        EXPECT_EQ(modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK),
                  GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    }
}

// A single & becomes _, && becomes a plain &, and an underscore already in the text is doubled so
// GTK doesn't take it for a mnemonic.
TEST(GtkAccelerator, MnemonicsWrittenTheWindowsWayBecomeGtks) {
    const std::pair<const char*, const char*> cases[] = {
        {"&File", "_File"},
        {"Save &As…", "Save _As…"},
        {"Fish && Chips", "Fish & Chips"},
        {"snake_case", "snake__case"},
        {"plain", "plain"},
    };
    for (const auto& [text, gtk] : cases)
        EXPECT_EQ(quarnel::host::gtk::gtk_mnemonic_text(text), gtk);
}
