#pragma once
// Assembles an application: plug-ins, managed state, the command handler and the
// set-up hook, then runs it.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/app.hpp"
#include "host/backend.hpp"
#include "host/description.hpp"
#include "host/invoke.hpp"
#include "host/plugin.hpp"
#include "host/state.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

// Why the application didn't run to its end. The host's own reports and a set-up hook's
// failure are said after the application's words for a failed run; a hook may instead word the
// whole message itself (`whole_message`), for a failure the application names on its own.
struct StartFailure {
    StartFailure(std::string why = {}, bool whole = false)  // NOLINT: implicit from a reason
        : text(std::move(why)), whole_message(whole) {}
    std::string text;
    bool whole_message = false;
};

// Runs once the event loop is ready. A failure ends the run, and run() returns it, once the
// windows, plug-ins and backend have gone.
using SetupHook = std::function<Expected<void, StartFailure>(const App&)>;

class Builder {
  public:
    Builder();
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // Throws std::logic_error when a value of the type is already managed.
    template <class T>
    Builder& manage(T value) {
        if (!states_->manage(std::move(value))) {
            throw std::logic_error("a value of this type is already managed");
        }
        return *this;
    }
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    // Lets tests put another backend in place of the default one.
    Builder& backend(std::unique_ptr<Backend> backend);

    // Runs the event loop until the last window closes. The error is the host's own
    // report (a backend that can't start, a failing set-up hook or plug-in).
    Expected<int, StartFailure> run(ApplicationDescription description);

  private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::shared_ptr<StateStore> states_;
    InvokeHandler handler_;
    SetupHook setup_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace quarnel::host
