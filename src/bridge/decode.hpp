#pragma once
// Reading a command's page arguments, with the rejection texts the page receives.
#include <string>
#include <string_view>

#include "host/invoke.hpp"
#include "platform/expected.hpp"

namespace quarnel::bridge {

// The string member `key` of the call's argument object, or the rejection text.
Expected<std::string, std::string> decode_string_arg(const host::Invoke& call,
                                                     std::string_view command,
                                                     std::string_view key);

// How the JSON reader names a value of the wrong type: null, boolean `true`,
// integer `5`, floating point `1.5`, sequence, map.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace quarnel::bridge
