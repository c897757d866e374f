/*
 * Builds the wording of download and launch failures by plain concatenation, with no state and no
 * decision beyond an optional redirect note. A transport detail is made first and then passed to
 * transport(), which puts the address and the kind before it.
 */
#include "update/download/download_errors.hpp"

namespace quarnel::update::errors {

// An address "host" with kTimedOut and no_response_in_time() gives "host: Timed Out: no response
// within the time limit".
std::string transport(std::string_view address, std::string_view kind, std::string_view detail) {
    std::string text(address);
    text += ": ";
    text += kind;
    text += ": ";
    text += detail;
    return text;
}

std::string too_many_redirects(int followed) {
    return "more than " + std::to_string(followed) + " redirects";
}

std::string not_https(std::string_view target) {
    return "refusing to follow a redirect to " + std::string(target) + ": only https is followed";
}

std::string untrusted_certificate() {
    return "the server's certificate is not from a trusted authority";
}

std::string no_response_in_time() { return "no response within the time limit"; }

// The quotes keep an empty value or stray blanks visible in the message.
std::string invalid_content_length(std::string_view value) {
    return "invalid content-length '" + std::string(value) + "'";
}

// Both numbers have the same type, so swapped arguments would compile and misreport; the announced
// size goes first.
std::string announced_too_large(std::uint64_t announced, std::uint64_t limit) {
    return "the server announced " + std::to_string(announced) +
           " bytes, more than the update size limit of " + std::to_string(limit) + " bytes";
}

std::string timed_out_reading() { return "timed out reading response"; }

std::string transfer_closed(std::uint64_t remaining) {
    return "transfer closed with " + std::to_string(remaining) + " bytes remaining to read";
}

std::string body_too_large(std::uint64_t limit) {
    return "the download passed the update size limit of " + std::to_string(limit) + " bytes";
}

// An empty redirected_from stands for "no redirect" and leaves the note out.
std::string status(std::string_view final_address, long code, std::string_view redirected_from) {
    std::string text = std::string(final_address) + ": status code " + std::to_string(code);
    if (!redirected_from.empty()) text += " (redirected from " + std::string(redirected_from) + ")";
    return text;
}

// This text and the five after it end in "nothing was started", so they hold only while the
// installer hasn't been launched.
std::string unsigned_installer() { return "the installer is not signed: nothing was started"; }

// The reason lands between a comma and a colon, so it has to read as a clause without a closing
// full stop.
std::string installer_not_checkable(std::string_view why) {
    return "the installer's signature can't be checked, " + std::string(why) +
           ": nothing was started";
}

std::string broken_signature(std::string_view why) {
    return "the installer's signature is not valid, " + std::string(why) + ": nothing was started";
}

std::string no_pinned_publisher() {
    return "this build names no publisher to trust for updates: nothing was started";
}

// Signer first, pinned name second: swapped views would compile and blame the wrong publisher.
std::string foreign_publisher(std::string_view signer, std::string_view pinned) {
    return "the installer is signed by \"" + std::string(signer) + "\", not by the publisher \"" +
           std::string(pinned) + "\": nothing was started";
}

std::string changed_before_launch() {
    return "the installer changed on disk after it was downloaded: nothing was started";
}

}  // namespace quarnel::update::errors
