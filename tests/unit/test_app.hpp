#pragma once
// An application handle without a display, with windows that record their scripts.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/app_core.hpp"
#include "shell/app_description.hpp"
#include "update/update_state.hpp"

namespace quarnel::testing {

class RecordingWindow final : public host::Window {
  public:
    explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void eval(std::string script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(script));
    }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    std::string title() const override { return ""; }
    std::string current_url() const override { return ""; }
    host::Size inner_size() const override { return {}; }
    host::Position outer_position() const override { return {}; }
    double scale_factor() const override { return 1; }
    bool is_maximized() const override { return false; }
    bool is_minimized() const override { return false; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return true; }
    bool is_fullscreen() const override { return false; }
    std::vector<host::Monitor> monitors() const override { return {}; }
    void set_inner_size(host::Size) override {}
    void set_outer_position(host::Position) override {}
    void set_decorations(bool) override {}
    void maximize() override {}
    void set_fullscreen(bool) override {}
    void show_and_focus() override {}
    void close() override {}

  private:
    std::string label_;
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
};

struct TestApp {
    std::shared_ptr<host::detail::AppCore> core;
    host::App app;

    static TestApp make() {
        auto states = std::make_shared<host::StateStore>();
        states->manage(update::UpdateState{});
        auto description = shell::build_application_description();
        auto core = std::make_shared<host::detail::AppCore>(std::move(description.value()), states);
        core->self = core;
        return TestApp{core, host::App(core)};
    }

    std::shared_ptr<RecordingWindow> add_window(const std::string& label) {
        auto window = std::make_shared<RecordingWindow>(label);
        std::lock_guard lock(core->windows_mutex);
        core->windows[label] = window;
        return window;
    }
};

// A fresh folder, removed at the end; XDG_CONFIG_HOME points into it meanwhile.
struct TempHome {
    std::filesystem::path root;
    TempHome() {
        char pattern[] = "/tmp/quarnel-unit-XXXXXX";
        root = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::all, ec);
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path channel_file() const {
        return root / "config" / "app.quarnel" / "channel.json";
    }
};

}  // namespace quarnel::testing
