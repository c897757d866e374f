#pragma once
// The harness's commands, run on the UI thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quarnel::webview2_double {

void run_command(const std::string& line);

// A COREWEBVIEW2_WEB_ERROR_STATUS given by number or by name ("cannot-connect").
std::optional<int> web_error_status(const nlohmann::json& value);

}  // namespace quarnel::webview2_double
