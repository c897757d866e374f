#pragma once
// A native menu as other parts of the host see it (the tray pops one up); built by the menu
// commands, held by a page as a resource.
#include "host/resources.hpp"
#include "host/window.hpp"

namespace quarnel::host {

class NativeMenu : public Resource {
  public:
    // Event-loop thread, from inside the input event that asks for it (a click on the tray
    // icon): shows the menu as a context menu at a point of the screen, physical pixels.
    virtual void popup_at_screen(Position position) = 0;
};

}  // namespace quarnel::host
