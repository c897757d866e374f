#include "platform/dialogs.hpp"

namespace quarnel::platform {

// Started from a desktop menu, the Linux stand-in's messages go to the session's log.
bool can_show_dialogs() { return false; }

void show_error_box(std::string_view) {}

}  // namespace quarnel::platform
