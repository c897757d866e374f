#pragma once
// The one TLS exception test and demo builds make: a certificate issued by their own authority.
#include <webkit2/webkit2.h>

#include <string>

namespace quarnel::host::gtk {

// When `certificate` for `failing_uri` verifies against the authority in `extra_ca_file`,
// allows it for that host and loads the address again; returns whether it did. An empty
// `extra_ca_file` (release builds) allows nothing.
bool accept_test_certificate(WebKitWebView* view, const std::string& extra_ca_file,
                             const char* failing_uri, GTlsCertificate* certificate);

}  // namespace quarnel::host::gtk
