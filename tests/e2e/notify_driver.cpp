// A host application that opens the production page and, when the page asks, sends it
// progress and an error message from a worker thread the way a running update does.
#include <thread>

#include "build_config.hpp"
#include "host/builder.hpp"
#include "shell/app_description.hpp"
#include "update/notifications.hpp"

using namespace quarnel;

int main() {
    host::Builder builder;
    builder.invoke_handler([](const host::App& app, host::Invoke& call) {
        if (call.command != "e2e_notify") return false;
        const auto& args = std::get<nlohmann::json>(call.payload);
        std::string message = args.value("message", "");
        std::thread([app, message] {
            for (std::uint32_t p = 0; p < 100; p += 7) update::notify_download_progress(app, p);
            update::notify_download_progress(app, 100);
            update::notify_update_error(app, message);
        }).detach();
        call.responder.resolve("{}");
        return true;
    });
    builder.setup([](const host::App& app) -> Expected<void, host::StartFailure> {
        auto start = url::parse(std::string(build::kProductionOrigin) + "/notify.html");
        auto window = host::WindowBuilder(app, "main", std::move(*start)).title("Quarnel").build();
        if (!window) return unexpected(host::StartFailure(window.error()));
        return {};
    });
    auto description = shell::build_application_description();
    auto code = builder.run(std::move(description.value()));
    return code ? *code : 101;
}
