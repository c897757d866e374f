#pragma once
#include <string>

namespace quarnel::shell {

// Defines window.quarnelWindows in every main-frame document the host has prepared.
const std::string& page_bridge_script();

}  // namespace quarnel::shell
