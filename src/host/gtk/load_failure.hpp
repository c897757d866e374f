#pragma once
// WebKitGTK's account of a failed load, in the window core's terms.
#include <glib.h>

#include "host/core/offline_page.hpp"

namespace quarnel::host::gtk {

// The error load-failed carries: WebKit's own domains, or GIO's and GLib-networking's as the
// network stack raised them.
[[nodiscard]] core::LoadFailure load_failure_of(const GError* error);

}  // namespace quarnel::host::gtk
