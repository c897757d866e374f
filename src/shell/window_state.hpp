#pragma once
// Remembers each window's size, position and appearance across runs in
// <app config dir>/.window-state.json.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "host/plugin.hpp"

namespace quarnel::shell {

enum StateFlags : std::uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAllStates = 63,
};

struct WindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const WindowRecord&) const = default;
};

using WindowRecords = std::map<std::string, WindowRecord>;

// The file's text: pretty-printed, two-space indentation, fields in a fixed order,
// no line break at the end. Parsing fails as a whole on any missing or ill-typed field.
std::string serialize_window_records(const WindowRecords& records);
std::optional<WindowRecords> parse_window_records(const std::string& text);

inline constexpr const char* kWindowStateFileName = ".window-state.json";

class WindowStatePlugin final : public host::Plugin {
  public:
    explicit WindowStatePlugin(std::uint32_t flags = kAllStates);

    std::string name() const override { return "window-state"; }
    Expected<void, std::string> setup(host::App& app) override;
    void on_window_ready(host::App& app, host::Window& window) override;
    void on_window_event(host::App& app, host::Window& window,
                         const host::WindowEvent& event) override;
    void on_exit(host::App& app) override;

    // What the plug-in does, reachable without an application for tests.
    void load(const std::filesystem::path& file);
    void restore(host::Window& window, std::uint32_t flags);
    void handle_event(host::Window& window, const host::WindowEvent& event);
    bool save(const std::filesystem::path& file,
              const std::map<std::string, host::Window*>& open_windows);
    WindowRecords records() const;

  private:
    // The geometry a restore asked for. The window manager applies it later and reports it
    // in its own time, so until the window shows it the moves and resizes are the restore's.
    struct RestoreTarget {
        std::optional<host::Position> position;
        std::optional<host::Size> size;
        bool maximized = false;
        bool fullscreen = false;
        bool reached_by(const host::Window& window) const;
    };
    struct Tracking {
        std::optional<RestoreTarget> settling;
        // x/y hold the maximized position and prev_x/prev_y the one it returns to, which
        // later moves while maximized must not overwrite.
        bool at_maximized_position = false;
    };

    void update_from(host::Window& window, WindowRecord& record, std::uint32_t flags);

    std::uint32_t flags_;
    mutable std::mutex cache_mutex_;
    // Set while a restore runs. Restores and window events run on the event-loop thread,
    // where a setter can report its own move or resize at once (Win32's SetWindowPos sends
    // WM_MOVE before it returns): a flag, not a lock, tells those apart.
    bool restoring_ = false;
    // Whether the window reported moves or resizes from inside the restore: then it has
    // reached what it was given already, and later reports are the user's.
    bool reported_while_restoring_ = false;
    WindowRecords cache_;
    std::map<std::string, Tracking> tracking_;  // under cache_mutex_
};

}  // namespace quarnel::shell
