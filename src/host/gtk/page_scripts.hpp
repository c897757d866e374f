#pragma once
// How calls travel between the page's world and the native handler on WebKitGTK.
#include <string>

#include "host/page_call.hpp"

namespace quarnel::host::gtk {

// Name of the isolated script world and of the message handler registered in it.
inline constexpr const char* kBridgeWorld = "quarnel-host";
inline constexpr const char* kBridgeHandler = "quarnelHost";

// The page-world side of the transport, for internals_script().
PageTransport page_transport();
// Runs in the isolated world: hands each call to the native handler as
// "<origin>\n<href>\n<message>", with the document's own self.origin (read once, when the
// document starts) and location.href (read for each call), and hands the reply back to the page
// world.
const std::string& relay_script();

}  // namespace quarnel::host::gtk
