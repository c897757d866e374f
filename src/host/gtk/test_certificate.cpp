/*
 * Retries a load that failed on its certificate, once that certificate has been verified against
 * one extra authority read from a file.
 */
#include "host/gtk/test_certificate.hpp"

#include <memory>

#include "host/gtk/gobject_ptr.hpp"

namespace quarnel::host::gtk {

bool accept_test_certificate(WebKitWebView* view, const std::string& extra_ca_file,
                             const char* failing_uri, GTlsCertificate* certificate) {
    // Only test and demo builds name an extra authority; release builds trust the system alone.
    if (extra_ca_file.empty() || !view || !failing_uri || !certificate) return false;
    GError* raw_error = nullptr;
    GObjectPtr<GTlsCertificate> authority(
        g_tls_certificate_new_from_file(extra_ca_file.c_str(), &raw_error));
    GErrorPtr error(raw_error);
    if (!authority) return false;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr), g_uri_unref);
    if (!uri || !g_uri_get_host(uri.get())) return false;
    const char* host = g_uri_get_host(uri.get());
    // The certificate is checked against the host name; the port only completes the address
    // object.
    GObjectPtr<GSocketConnectable> identity(g_network_address_new(host, 443));
    // The result is a set of flags, so a single problem, such as an expired date or another host's
    // name, is enough to refuse.
    if (g_tls_certificate_verify(certificate, identity.get(), authority.get()) != 0) return false;
    // Must come before the load, which would otherwise fail on the same certificate.
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                      certificate, host);
    webkit_web_view_load_uri(view, failing_uri);
    return true;
}

}  // namespace quarnel::host::gtk
