#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/process_launch.hpp"

extern char** environ;

namespace quarnel::platform {

namespace {

// The child must be reaped or it stays a zombie for the shell's whole life. Waiting on its
// pid alone (not -1, not SIGCHLD set to ignore) leaves every other child of the process,
// such as the web engine's helpers, to whoever owns them.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the reaper: the program still runs; it stays a zombie after it ends
        // until the shell exits, which is harmless.
    }
}

}  // namespace

Expected<void, std::string> start_detached_process(const std::filesystem::path& program,
                                                   std::string_view argument) {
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
    reap_in_background(pid);
    return {};
}

}  // namespace quarnel::platform
