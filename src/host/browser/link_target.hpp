#pragma once
// Where an address a page wants to open goes: the app's own origins stay in the shell,
// everything else leaves it for the person's default browser or goes nowhere.
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::host::browser {

enum class LinkTarget {
    Shell,     // one of the app's own origins: shown in the main window
    External,  // http, https or mailto elsewhere: handed to the default browser or mail program
    // about:, blob:, data:: content the page made itself (a generated export, say). The
    // engine's own rules apply in place; it never gets a window of its own.
    Page,
    Refused,  // anything else (file:, javascript:, custom schemes, unparsable text)
};

// `own_origins` are origin serialisations ("https://app.example", "http://localhost:3000").
[[nodiscard]] LinkTarget classify_link(std::string_view address,
                                       const std::vector<std::string>& own_origins);

}  // namespace quarnel::host::browser
