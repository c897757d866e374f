#pragma once
// An application handle without a display, with windows that record their scripts.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/app_core.hpp"
#include "platform/known_folders.hpp"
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
    host::Position inner_position() const override { return {}; }
    host::Size outer_size() const override { return {}; }
    host::WindowFlags flags() const override { return {}; }
    host::Theme theme() const override { return host::Theme::Light; }
    host::Position cursor_position() const override { return {}; }
    void unmaximize() override {}
    host::Rect web_view_bounds() const override { return {}; }
    void toggle_devtools() override {}

  private:
    std::string label_;
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
};

struct TestApp {
    std::shared_ptr<host::detail::AppCore> core;
    host::App app;

    static TestApp make(host::PageLimits limits = {}) {
        auto states = std::make_shared<host::StateStore>();
        states->manage(update::UpdateState{});
        auto description = shell::build_application_description();
        auto core =
            std::make_shared<host::detail::AppCore>(std::move(description.value()), states, limits);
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

// A fresh folder, removed at the end, and an empty application folder in the roaming
// application-data folder. On POSIX XDG_CONFIG_HOME points into the fresh folder meanwhile;
// Windows has no such switch, so the tests (which run in a throw-away Wine prefix or
// account) use the real roaming folder's app.quarnel, emptied before and after.
struct TempHome {
    std::filesystem::path root;
    std::filesystem::path config_root;

    TempHome() {
        static int counter = 0;
        auto base = std::filesystem::temp_directory_path();
        do {
            root = base / ("quarnel-unit-" + std::to_string(std::random_device{}()) + "-" +
                           std::to_string(counter++));
        } while (!std::filesystem::create_directory(root));
#ifdef _WIN32
        config_root = platform::roaming_app_data_dir().value();
#else
        config_root = root / "config";
        setenv("XDG_CONFIG_HOME", config_root.c_str(), 1);
#endif
        clear(app_dir());
    }
    ~TempHome() {
        clear(root);
        clear(app_dir());
    }
    std::filesystem::path app_dir() const { return config_root / "app.quarnel"; }
    std::filesystem::path channel_file() const { return app_dir() / "channel.json"; }

  private:
    static void clear(const std::filesystem::path& path) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ec)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace quarnel::testing
