#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bridge/command_table.hpp"
#include "host/builder.hpp"
#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "shell/app_description.hpp"
#include "shell/setup_hook.hpp"
#include "shell/window_state.hpp"
#include "update/update_state.hpp"

namespace quarnel {

namespace {
constexpr std::size_t kDescriptionStack = 8 * 1024 * 1024;
}

int run_with(const DescriptionFactory& build_description) {
    host::Builder builder;
    builder.plugin(std::make_unique<shell::WindowStatePlugin>());
    builder.manage(update::UpdateState{});
    builder.invoke_handler(bridge::handle_command);
    builder.setup(shell::setup_main_window);

    std::optional<Expected<host::ApplicationDescription, std::string>> description;
    auto made = platform::run_on_sized_thread("app-description", kDescriptionStack,
                                              [&] { description.emplace(build_description()); });
    if (!made) platform::fatal_exit("unable to create thread with 8MiB stack: " + made.error());
    if (!description || !*description) {
        platform::fatal_exit("failed to create the generated application description: " +
                             (description ? description->error() : std::string("no result")));
    }

    auto code = builder.run(std::move(description->value()));
    if (!code) platform::fatal_exit("error while running Quarnel app shell: " + code.error());
    return *code;
}

void run() {
    int code = run_with(shell::build_application_description);
    // An update worker may still be mid-download: end the process without running the
    // libraries' exit handlers under its feet.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace quarnel
