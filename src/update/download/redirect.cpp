/*
 * Turns a Location value into the next address to request, or into a refusal that carries a
 * failure kind and a detail text.
 */
#include "update/download/redirect.hpp"

#include "platform/url/url.hpp"
#include "update/download/download_errors.hpp"

namespace quarnel::update {

Expected<std::string, RefusedRedirect> redirect_target(std::string_view current,
                                                       std::string_view location) {
    auto base = url::parse(current);
    // A current address that doesn't parse passes its error on, so one test covers both failures.
    auto target = base ? url::parse(location, &*base) : base;
    if (!target) {
        return unexpected(RefusedRedirect{errors::kBadHeader,
                                          "the redirect's location '" + std::string(location) +
                                              "' is no URL: " + target.error()});
    }
    // The fragment stays with the client; it is never part of a request.
    target->fragment.reset();
    // Tested after resolving, because a relative location takes its scheme from the current
    // address.
    if (target->scheme != "https") {
        return unexpected(
            RefusedRedirect{errors::kInsecureRedirect, errors::not_https(target->href())});
    }
    return target->href();
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace quarnel::update
