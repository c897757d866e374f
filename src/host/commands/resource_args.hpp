#pragma once
// Reading the resource ids that commands take, e.g. {"rid": 3} or {"icon": 3}.
#include <memory>
#include <string>

#include "host/commands/host_command.hpp"
#include "host/resources.hpp"

namespace quarnel::host::commands {

// The non-negative integer under `key`; a text naming the key when it is missing or not one.
Expected<ResourceId, std::string> resource_id_arg(const nlohmann::json& args, const char* key);

// The calling page's resource under `key`, of type T; `kind` names it in the rejection
// ("image 7 not found").
template <class T>
Expected<std::shared_ptr<T>, std::string> resource_arg(const HostCommandCall& call, const char* key,
                                                       const char* kind) {
    auto id = resource_id_arg(call.args, key);
    if (!id) return unexpected(id.error());
    auto resource = call.app.resources(call.call.window_label)->get<T>(*id);
    if (!resource) return unexpected(std::string(kind) + " " + std::to_string(*id) + " not found");
    return resource;
}

}  // namespace quarnel::host::commands
