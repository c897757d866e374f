/*
 * Assembles the shell and turns its outcome into an exit code or a fatal message. run() passes the
 * standard description factory to run_with(), which registers plug-ins, state and handlers on a
 * builder, makes the description on a separate thread and hands it to the builder to run. Failures
 * are only recorded on the way, so that the builder is gone before the process is ended.
 */
#include "lib/run.hpp"

#include <optional>

#include "bridge/command_table.hpp"
#include "host/builder.hpp"
#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "shell/app_description.hpp"
#include "shell/setup_hook.hpp"
#include "shell/window_state.hpp"
#include "update/update_plugin.hpp"
#include "update/update_state.hpp"

namespace quarnel {

namespace {
// 8388608 bytes, for the thread that runs the description factory; the error text in run_with()
// names the size too.
constexpr std::size_t kDescriptionStack = 8 * 1024 * 1024;
}

int run_with(const DescriptionFactory& build_description, std::unique_ptr<host::Backend> backend) {
    std::optional<std::string> fatal;
    int code = 0;
    {
        host::Builder builder;
        if (backend) builder.backend(std::move(backend));
        builder.plugin(std::make_unique<shell::WindowStatePlugin>());
        builder.plugin(std::make_unique<update::UpdatePlugin>());
        builder.manage(update::UpdateState{});
        builder.invoke_handler(bridge::handle_command);
        builder.setup(shell::setup_main_window);

        // Two layers: the outer one is empty until the factory has returned, the inner one holds
        // its description or its error.
        std::optional<Expected<host::ApplicationDescription, std::string>> description;
        auto made = platform::run_on_sized_thread("app-description", kDescriptionStack, [&] {
            description.emplace(build_description());
        });
        if (!made) {
            fatal = "unable to create thread with 8MiB stack: " + made.error();
        } else if (!description || !*description) {
            fatal = "failed to create the generated application description: " +
                    (description ? description->error() : std::string("no result"));
        } else if (auto ran = builder.run(std::move(description->value())); !ran) {
            fatal = ran.error().whole_message
                        ? ran.error().text
                        : "error while running Quarnel app shell: " + ran.error().text;
        } else {
            code = *ran;
        }
    }  // the builder, with its plug-ins, windows and backend, is released here
    if (fatal) platform::fatal_exit(*fatal);
    return code;
}

int run() { return run_with(shell::build_application_description); }

}  // namespace quarnel
