#pragma once
// The scripts through which a page reaches native code.
#include <string>

namespace quarnel::host::gtk {

// Name of the isolated script world and of the message handler registered in it.
inline constexpr const char* kBridgeWorld = "quarnel-host";
inline constexpr const char* kBridgeHandler = "quarnelHost";

// Runs in the page's own world: defines window.__hostInternals.invoke(name, args).
const std::string& internals_script();
// Runs in the isolated world: hands calls to the native handler with the frame's URL.
const std::string& relay_script();

}  // namespace quarnel::host::gtk
