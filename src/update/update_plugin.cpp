/*
 * Fetches the shared update state from the application at exit and blocks until its worker has
 * ended.
 */
#include "update/update_plugin.hpp"

#include "host/app.hpp"
#include "update/update_state.hpp"

namespace quarnel::update {

void UpdatePlugin::on_exit(host::App& app) { stop_update_worker(app.state<UpdateState>()); }

}  // namespace quarnel::update
