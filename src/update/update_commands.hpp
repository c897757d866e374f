#pragma once
// The page's commands for self-update and the worker they start.
#include <stop_token>
#include <string>

#include "host/app.hpp"
#include "platform/expected.hpp"
#include "update/update_state.hpp"

namespace quarnel::update {

inline constexpr const char* kPackageManagedText =
    "Quarnel was installed from its package: the system's package manager updates it.";

// {"ok":true,"status":"started"}, {"error":"invalid-url","ok":false},
// {"error":"update-in-progress","ok":false} or {"error":"worker-unavailable","ok":false}.
// A shell installed from the Linux package downloads nothing and answers
// {"error":"package-managed","message":<kPackageManagedText>,"ok":false}.
std::string install_update(const host::App& app, UpdateState& state, const std::string& exe_url,
                           const std::string& expected_sha256);

// Always {"ok":true}.
std::string cancel_update(UpdateState& state);

struct UpdateJob {
    host::App app;
    std::string installer_url;  // as our parser serialised it
    std::string expected_sha256;
    std::shared_ptr<std::atomic<bool>> cancel_requested;
    std::shared_ptr<std::atomic<bool>> worker_running;
};

// The worker's body: a stop request raises the job's cancel flag.
void run_update_worker(UpdateJob job, std::stop_token stop);

// Downloads, verifies and starts the installer, telling the main window's page the progress.
Expected<void, std::string> download_and_launch_installer(
    const host::App& app, const std::string& url, const std::string& expected_sha256,
    const std::shared_ptr<std::atomic<bool>>& cancel);

}  // namespace quarnel::update
