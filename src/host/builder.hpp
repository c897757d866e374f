#pragma once
// Assembles an application: plug-ins, managed state, the command handler and the
// set-up hook, then runs it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/backend.hpp"
#include "host/description.hpp"
#include "host/invoke.hpp"
#include "host/plugin.hpp"
#include "host/state.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

// Answers whether it handled the call; a handled call must be settled through its responder.
using InvokeHandler = std::function<bool(const App&, Invoke&)>;
using SetupHook = std::function<Expected<void, std::string>(const App&)>;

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
    Expected<int, std::string> run(ApplicationDescription description);

  private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::shared_ptr<StateStore> states_;
    InvokeHandler handler_;
    SetupHook setup_;
    std::unique_ptr<Backend> backend_;
};

}  // namespace quarnel::host
