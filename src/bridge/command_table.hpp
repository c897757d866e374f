#pragma once
#include "host/app.hpp"
#include "host/invoke.hpp"

namespace quarnel::bridge {

// The host's page-command handler: get_version_info, install_update, cancel_update and
// set_channel. Other names are left unhandled (false) with the responder untouched.
bool handle_command(const host::App& app, host::Invoke& call);

}  // namespace quarnel::bridge
