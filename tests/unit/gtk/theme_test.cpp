/*
 * Checks a table of GTK theme names and dark preferences against the light or dark theme the host
 * derives from them.
 */
#include "host/gtk/theme.hpp"

#include <gtest/gtest.h>

using quarnel::host::Theme;
using quarnel::host::gtk::theme_from_settings;

// The preference alone is enough for dark. Otherwise "dark", in either case, must be a whole part
// after a '-' or ':', so "Arc-Dark" counts and "Mint-Y-Darker" doesn't.
TEST(GtkTheme, DarkWhenPreferredOrWhenTheThemeIsADarkVariant) {
    const struct {
        const char* name;
        bool prefer_dark;
        Theme expected;
    } cases[] = {
        {"Adwaita", false, Theme::Light},
        {"Adwaita", true, Theme::Dark},
        {"Adwaita-dark", false, Theme::Dark},
        {"Adwaita:dark", false, Theme::Dark},
        {"Arc-Dark", false, Theme::Dark},
        {"Darkness", false, Theme::Light},
        {"Materia-dark-compact", false, Theme::Dark},
        {"Dark", false, Theme::Light},  // the base name is not a variant
        {"Mint-Y-Darker", false, Theme::Light},
        {"", false, Theme::Light},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(theme_from_settings(c.name, c.prefer_dark), c.expected)
            << c.name << " " << c.prefer_dark;
    }
}
