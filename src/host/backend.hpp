#pragma once
// What the host needs from a windowing system and web engine.
#include <functional>
#include <memory>
#include <string>

#include "host/description.hpp"
#include "host/invoke.hpp"
#include "host/window.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

// How a backend reports back to the host; every call arrives on the event-loop thread.
class BackendEvents {
  public:
    virtual ~BackendEvents() = default;
    virtual void on_page_call(Invoke call) = 0;
    virtual void on_window_event(Window& window, const WindowEvent& event) = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual Expected<void, std::string> init(const ApplicationDescription& description) = 0;
    // Event-loop thread. The window is created hidden, its page already loading: App shows it
    // (Window::show_and_focus) only after the plug-ins have placed it, so nobody sees it jump
    // from the system's position to a restored one. A backend builds it on the window core
    // (host/core): its UI queue, page channel, geometry tracker, navigation policy and
    // download session.
    virtual Expected<std::shared_ptr<Window>, std::string> create_window(
        const WindowSettings& settings, BackendEvents& events) = 0;
    // Calls on_ready once from inside the loop, then runs until quit.
    virtual int run_loop(const std::function<void()>& on_ready) = 0;
    virtual void quit(int exit_code) = 0;
};

// The backend of this platform.
std::unique_ptr<Backend> make_default_backend();

}  // namespace quarnel::host
