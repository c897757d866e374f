#pragma once
// Waiting for the programs the shell starts, so that none stays a zombie for the shell's whole
// life (POSIX). The owner's one thread, started with the first child, waits for each child by
// its own pid (never -1, and SIGCHLD stays as it is), so the web engine's helpers and every
// other child of the process stay their owners'. The thread is stopped and joined when the
// reaper goes; a child still running then is left to the system, which reaps it when the shell
// has exited. Windows keeps no zombies: there the reaper waits for nothing. Any thread.
#include <cstdint>
#include <memory>

namespace quarnel::platform {

class ChildReaper {
  public:
    ChildReaper();
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // The child's pid (POSIX); ignored on Windows.
    void adopt(std::intptr_t child);
    // Children adopted and not yet waited for.
    std::size_t waiting() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quarnel::platform
