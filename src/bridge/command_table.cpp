/*
 * Routes a page call to the function that carries out its command and passes the text that
 * function returns to the call's responder. String arguments are decoded one by one before the
 * command runs, so a bad argument rejects the call and nothing has been started. The result tells
 * the host whether the name was known here, not whether the command succeeded.
 */
#include "bridge/command_table.hpp"

#include "bridge/decode.hpp"
#include "bridge/version_report.hpp"
#include "channel/set_channel.hpp"
#include "update/update_commands.hpp"
#include "update/update_state.hpp"

namespace quarnel::bridge {

bool handle_command(const host::App& app, host::Invoke& call) {
    const std::string& name = call.command;
    if (name == "get_version_info") {
        call.responder.resolve(get_version_info(app));
    } else if (name == "install_update") {
        auto& state = app.state<update::UpdateState>();
        auto exe_url = decode_string_arg(call, name, "exeUrl");
        if (!exe_url) {
            call.responder.reject(exe_url.error());
            // A rejected call counts as handled: the responder has been used, so returning false
            // here would report an answered call as unknown.
            return true;
        }
        auto expected = decode_string_arg(call, name, "expectedSha256");
        if (!expected) {
            call.responder.reject(expected.error());
            return true;
        }
        call.responder.resolve(update::install_update(app, state, *exe_url, *expected));
    } else if (name == "cancel_update") {
        call.responder.resolve(update::cancel_update(app.state<update::UpdateState>()));
    } else if (name == "set_channel") {
        auto channel = decode_string_arg(call, name, "channel");
        if (!channel) {
            call.responder.reject(channel.error());
            return true;
        }
        call.responder.resolve(channel::set_channel(app, *channel));
    } else {
        return false;
    }
    return true;
}

}  // namespace quarnel::bridge
