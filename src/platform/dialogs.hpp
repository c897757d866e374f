#pragma once
// Whether a message box can reach a person.
#include <string_view>

namespace quarnel::platform {

// False in a session without a visible desktop (a service), and in test builds whose
// environment asks for no dialogs (QUARNEL_TEST_NO_DIALOGS): automated runs have nobody to
// press OK.
bool can_show_dialogs();

// Shows `message` in an error box titled with the product's name when a person can see it;
// returns once it was dismissed. Does nothing where the system has no such box.
void show_error_box(std::string_view message);

}  // namespace quarnel::platform
