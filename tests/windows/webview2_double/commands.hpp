#pragma once
// The harness's commands, run on the UI thread.
#include <string>

namespace quarnel::webview2_double {

void run_command(const std::string& line);

}  // namespace quarnel::webview2_double
