/*
 * Reads a resource id from a command's JSON arguments, turning a bad value into a rejection text.
 */
#include "host/commands/resource_args.hpp"

#include <limits>

namespace quarnel::host::commands {

Expected<ResourceId, std::string> resource_id_arg(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end()) return unexpected(std::string("missing argument ") + key);
    // The type test comes first because get would convert -1 or 2.5 without complaint; the limit
    // keeps the cast lossless.
    if (!it->is_number_unsigned() ||
        it->get<std::uint64_t>() > std::numeric_limits<ResourceId>::max())
        return unexpected(std::string(key) + " must be a resource id (a non-negative integer)");
    return static_cast<ResourceId>(it->get<std::uint64_t>());
}

}  // namespace quarnel::host::commands
