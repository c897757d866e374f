#pragma once
// Hooks through which a plug-in takes part in the application's life.
#include <string>

#include "host/window.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

class App;

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // While the application is built, before the event loop and before any window.
    virtual Expected<void, std::string> setup(App&) { return {}; }
    // Once per window, as soon as the host has created it.
    virtual void on_window_ready(App&, Window&) {}
    virtual void on_window_event(App&, Window&, const WindowEvent&) {}
    // The event loop has ended; the process is about to exit.
    virtual void on_exit(App&) {}
};

}  // namespace quarnel::host
