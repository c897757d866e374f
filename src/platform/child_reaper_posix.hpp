#pragma once
#include <sys/types.h>

namespace quarnel::platform {

// Waits for this one child on a detached thread so it doesn't stay a zombie for the shell's
// whole life. Waiting on its pid alone (not -1, not SIGCHLD ignored) leaves every other child
// of the process, such as the web engine's helpers, to whoever owns them. Without a thread
// the finished program stays a zombie until the shell exits, which is harmless.
void reap_in_background(pid_t pid);

}  // namespace quarnel::platform
