#include <spawn.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/process_launch.hpp"

extern char** environ;

namespace quarnel::platform {

Expected<void, std::string> start_process(const std::filesystem::path& program,
                                          std::string_view argument, ChildReaper& children) {
    std::string program_text = program.string();
    std::string argument_text(argument);
    char* argv[] = {program_text.data(), argument_text.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn reports exec failures (missing file, bad format, no permission) through
    // its return value, so a failed start is known here and not only to the child.
    int rc = ::posix_spawn(&pid, program_text.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        return unexpected(os_error_text(std::error_code(rc, std::system_category())));
    }
    children.adopt(pid);
    return {};
}

}  // namespace quarnel::platform
