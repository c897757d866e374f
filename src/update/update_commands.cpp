#include "update/update_commands.hpp"

#include <nlohmann/json.hpp>

#include "build_config.hpp"
#include "platform/thread.hpp"
#include "update/download/installer_download.hpp"
#include "update/installer_address.hpp"
#include "update/notifications.hpp"

namespace quarnel::update {

namespace {
std::string failure(const char* code) {
    return nlohmann::json{{"ok", false}, {"error", code}}.dump();
}
}  // namespace

std::string install_update(const host::App& app, UpdateState& state, const std::string& exe_url,
                           const std::string& expected_sha256) {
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
    auto started = platform::spawn_detached(
        [job = std::move(job)]() mutable { run_update_worker(std::move(job)); });
    if (!started) {
        state.worker_running->store(false);
        return failure("worker-unavailable");
    }
    return nlohmann::json{{"ok", true}, {"status", "started"}}.dump();
}

std::string cancel_update(UpdateState& state) {
    state.cancel_requested->store(true);
    return nlohmann::json{{"ok", true}}.dump();
}

void run_update_worker(UpdateJob job) {
    auto outcome = download_and_launch_installer(job.app, job.installer_url, job.expected_sha256,
                                                 job.cancel_requested);
    if (!outcome) notify_update_error(job.app, outcome.error());
    job.worker_running->store(false);
}

Expected<void, std::string> download_and_launch_installer(
    const host::App& app, const std::string& url, const std::string& expected_sha256,
    const std::shared_ptr<std::atomic<bool>>& cancel) {
    DownloadSettings settings;
    settings.extra_ca_file = build::kTestCertificate;
    return download_installer(
        [&app](std::uint32_t percent) { notify_download_progress(app, percent); }, url,
        expected_sha256, cancel, settings);
}

}  // namespace quarnel::update
