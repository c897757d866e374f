#pragma once
// Light or dark, as GTK's settings put it.
#include <string_view>

#include "host/window.hpp"

namespace quarnel::host::gtk {

// Dark when applications are asked to prefer dark, or when the theme itself is a dark variant
// ("Adwaita-dark", "Adwaita:dark", "Materia-dark-compact").
[[nodiscard]] Theme theme_from_settings(std::string_view theme_name, bool prefer_dark);

}  // namespace quarnel::host::gtk
