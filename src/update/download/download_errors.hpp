#pragma once
// Every text a failed update download ends with, in one place, so that both HTTP clients and
// the steps after them say the same thing for the same fault.
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel::update::errors {

// Transport failures read "<address>: <kind>: <detail>".
inline constexpr std::string_view kDnsFailed = "Dns Failed";
inline constexpr std::string_view kConnectionFailed = "Connection Failed";
inline constexpr std::string_view kTimedOut = "Timed Out";
inline constexpr std::string_view kTooManyRedirects = "Too Many Redirects";
inline constexpr std::string_view kInsecureRedirect = "Insecure Redirect";
inline constexpr std::string_view kBadStatus = "Bad Status";
inline constexpr std::string_view kBadHeader = "Bad Header";
inline constexpr std::string_view kBadUrl = "Bad Url";
inline constexpr std::string_view kUnsupportedScheme = "Unsupported Scheme";
inline constexpr std::string_view kTlsFailed = "Tls Failed";
inline constexpr std::string_view kTooLarge = "Too Large";
inline constexpr std::string_view kNetworkError = "Network Error";

std::string transport(std::string_view address, std::string_view kind, std::string_view detail);

// Details of transport failures.
std::string too_many_redirects(int followed);
std::string not_https(std::string_view target);
std::string untrusted_certificate();
std::string no_response_in_time();
std::string invalid_content_length(std::string_view value);
std::string announced_too_large(std::uint64_t announced, std::uint64_t limit);

// Body failures.
std::string timed_out_reading();
std::string transfer_closed(std::uint64_t remaining);
std::string body_too_large(std::uint64_t limit);

// "<final address>: status code <n>", with " (redirected from <first>)" after a redirect.
std::string status(std::string_view final_address, long code, std::string_view redirected_from);

// The installer's Authenticode signature (Windows).
std::string unsigned_installer();
std::string installer_not_checkable(std::string_view why);
std::string broken_signature(std::string_view why);
std::string no_pinned_publisher();
std::string foreign_publisher(std::string_view signer, std::string_view pinned);
// The file changed between the download and the moment it was held for the launch.
std::string changed_before_launch();

inline constexpr std::string_view kMissingChecksum = "missing update checksum";
inline constexpr std::string_view kChecksumMismatch = "checksum mismatch";

}  // namespace quarnel::update::errors
