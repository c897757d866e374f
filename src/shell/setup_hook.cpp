/*
 * Turns the resolved start address into a parsed URL and builds the main window from it, passing a
 * failure of either step back as a StartFailure.
 */
#include "shell/setup_hook.hpp"

#include "channel/start_address.hpp"
#include "shell/bridge_script.hpp"

namespace quarnel::shell {

Expected<void, host::StartFailure> setup_main_window(const host::App& app) {
    std::string address = channel::resolve_start_address(app);
    auto url = url::parse(address);
    if (!url) return unexpected(host::StartFailure("invalid startup URL: " + url.error(), true));

    // The URL is moved into the builder, so code after this statement must not read it.
    auto window = host::WindowBuilder(app, "main", std::move(*url))
                      .title("Quarnel")
                      .inner_size(1280, 800)
                      .min_inner_size(390, 640)
                      .resizable(true)
                      .initialization_script_main_frame(page_bridge_script())
                      .build();
    if (!window) return unexpected(host::StartFailure(window.error()));
    return {};
}

}  // namespace quarnel::shell
