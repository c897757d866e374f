/*
 * Translates a GError from a failed load into one of the window core's failure kinds. The error's
 * domain is looked at first, because the same code number means different things in different
 * domains; the code then refines the answer where that matters. Anything unrecognised becomes
 * Other.
 */
#include "host/gtk/load_failure.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace quarnel::host::gtk {

namespace {

using core::LoadFailure;

LoadFailure from_gio(int code) {
    switch (code) {
        // WebKit's own stops and replaced loads come as WEBKIT_NETWORK_ERROR_CANCELLED; this one
        // is the network stack's.
        case G_IO_ERROR_CANCELLED:
            return LoadFailure::Aborted;
        // A proxy that fails or turns the request away counts like a server that does: the
        // connection was not granted.
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
            return LoadFailure::ConnectionRefused;
        case G_IO_ERROR_HOST_NOT_FOUND:
            return LoadFailure::NameNotResolved;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return LoadFailure::NetworkUnreachable;
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailure::TimedOut;
        // In GLib this has the same value as G_IO_ERROR_BROKEN_PIPE, so a separate case for that
        // one would not compile.
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PARTIAL_INPUT:
            return LoadFailure::ConnectionLost;
        default:
            return LoadFailure::Other;
    }
}

}  // namespace

LoadFailure load_failure_of(const GError* error) {
    if (!error) return LoadFailure::Other;
    // Error domains are quarks registered at run time, not constants, which rules out a switch
    // over them.
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return LoadFailure::Cancelled;
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                return LoadFailure::ConnectionLost;
            default:
                return LoadFailure::Other;  // unknown scheme, missing file
        }
    }
    // A download, an ignored navigation or a page replaced by another: not the network.
    if (error->domain == WEBKIT_POLICY_ERROR) return LoadFailure::Cancelled;
    if (error->domain == G_IO_ERROR) return from_gio(error->code);
    // Every resolver code gives the same answer, in line with G_IO_ERROR_HOST_NOT_FOUND in
    // from_gio.
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::NameNotResolved;
    // Only the two codes about certificates count as a rejected one; a failed handshake, for
    // example, becomes SecureConnectionFailed.
    if (error->domain == G_TLS_ERROR) {
        return error->code == G_TLS_ERROR_BAD_CERTIFICATE ||
                       error->code == G_TLS_ERROR_CERTIFICATE_REQUIRED
                   ? LoadFailure::CertificateRejected
                   : LoadFailure::SecureConnectionFailed;
    }
    return LoadFailure::Other;
}

}  // namespace quarnel::host::gtk
