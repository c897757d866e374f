#pragma once
// What a file saved from the web keeps of where it came from, written as browsers write it, so
// that the system and the programs that open it treat it as from the internet.
#include <filesystem>
#include <string>
#include <string_view>

namespace quarnel::platform {

struct WebSource {
    std::string_view url;       // where the file was fetched from
    std::string_view referrer;  // the page that asked for it; "" when none
};

// The form an address is recorded in: an http or https address without user name, password and
// fragment; for a blob: address, the origin that made it; "" for anything else (data:, file:, …),
// which says nothing worth keeping.
[[nodiscard]] std::string recorded_address(std::string_view address);

// The Zone.Identifier stream's text: "[ZoneTransfer]", "ZoneId=3" (the internet), "ReferrerUrl="
// when the page has an address worth recording, "HostUrl=" with the source's or about:internet;
// CRLF after each line.
[[nodiscard]] std::string zone_identifier(const WebSource& source);

// Windows: writes the Zone.Identifier stream of `file`. POSIX: sets the extended attributes
// user.xdg.origin.url and user.xdg.referrer.url where there is an address to record. False when
// the file system can't keep them; a download goes on regardless, as browsers' do.
bool mark_of_the_web(const std::filesystem::path& file, const WebSource& source);

}  // namespace quarnel::platform
