#pragma once
// Light or dark, as the user chose for applications in Windows' colour settings.
#include "host/window.hpp"

namespace quarnel::host::win32 {

[[nodiscard]] Theme system_theme();

}  // namespace quarnel::host::win32
