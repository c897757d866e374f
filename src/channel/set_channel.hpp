#pragma once
#include <string>

namespace quarnel::host {
class App;
}

namespace quarnel::channel {

// Stores the channel the word names and sends the main window to its origin.
// Result text: {"channel":"beta","ok":true}, {"channel":"production","ok":true} or
// {"error":"invalid-channel","ok":false}.
std::string set_channel(const host::App& app, const std::string& channel);

// window.location.href = '<origin>'
std::string navigation_script(const std::string& origin);

}  // namespace quarnel::channel
