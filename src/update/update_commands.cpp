#include "update/update_commands.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "build_config.hpp"
#include "update/download/installer_download.hpp"
#include "update/installer_address.hpp"
#include "update/notifications.hpp"
#include "update/package_install.hpp"
#include "update_config.hpp"

namespace quarnel::update {

namespace {
std::string failure(const char* code) {
    return nlohmann::json{{"ok", false}, {"error", code}}.dump();
}
}  // namespace

std::string install_update(const host::App& app, UpdateState& state, const std::string& exe_url,
                           const std::string& expected_sha256) {
    // A packaged shell belongs to the package manager: replacing it behind its back would
    // leave dpkg's records wrong, and a page could have it run any program it names.
    if (installed_from_package()) {
        return nlohmann::json{
            {"ok", false}, {"error", "package-managed"}, {"message", kPackageManagedText}}
            .dump();
    }
    auto address = accepted_installer_url(exe_url);
    if (!address) return failure("invalid-url");

    // One installer file, one cancel flag: a second download would race the first.
    bool idle = false;
    if (!state.worker_running->compare_exchange_strong(idle, true))
        return failure("update-in-progress");

    state.cancel_requested->store(false);
    // The client gets the address as we parsed and checked it, never the raw text that
    // another parser might read differently.
    UpdateJob job{app, address->href(), expected_sha256, state.cancel_requested,
                  state.worker_running};
    std::lock_guard lock(state.worker->mutex);
    // The previous worker has cleared worker_running as its last step: this join is short.
    if (state.worker->thread.joinable()) state.worker->thread.join();
    try {
        state.worker->thread = std::jthread([job = std::move(job)](std::stop_token stop) mutable {
            run_update_worker(std::move(job), std::move(stop));
        });
    } catch (const std::system_error&) {
        state.worker_running->store(false);
        return failure("worker-unavailable");
    }
    return nlohmann::json{{"ok", true}, {"status", "started"}}.dump();
}

std::string cancel_update(UpdateState& state) {
    state.cancel_requested->store(true);
    std::lock_guard lock(state.worker->mutex);
    state.worker->thread.request_stop();
    return nlohmann::json{{"ok", true}}.dump();
}

void stop_update_worker(UpdateState& state) {
    std::lock_guard lock(state.worker->mutex);
    if (!state.worker->thread.joinable()) return;
    state.worker->thread.request_stop();
    state.worker->thread.join();
}

void run_update_worker(UpdateJob job, std::stop_token stop) {
    {
        std::stop_callback on_stop(stop, [flag = job.cancel_requested] { flag->store(true); });
        auto outcome = download_and_launch_installer(job.app, job.installer_url,
                                                     job.expected_sha256, job.cancel_requested);
        if (!outcome) notify_update_error(job.app, outcome.error());
    }
    job.worker_running->store(false);
}

Expected<void, std::string> download_and_launch_installer(
    const host::App& app, const std::string& url, const std::string& expected_sha256,
    const std::shared_ptr<std::atomic<bool>>& cancel) {
    DownloadSettings settings;
    settings.extra_ca_file = build::kTestCertificate;
    settings.max_bytes = update_config::kMaxInstallerBytes;
    settings.user_agent = "Quarnel/" + app.package_info().version.text;
    settings.publisher = {update_config::kPublisherSha256, update_config::kPublisherName,
                          *build::kTestCertificate != '\0'};
    settings.children = &app.children();
    return download_installer(
        [&app](std::uint32_t percent) { notify_download_progress(app, percent); }, url,
        expected_sha256, cancel, settings);
}

}  // namespace quarnel::update
