/*
 * Keeps one record per window label in memory, loads the records from a JSON file at setup,
 * applies them as windows become ready, follows window events and writes them back at exit or
 * session end. setup has to run before on_window_ready, or the restore finds no stored record.
 * cache_ and tracking_ are shared under cache_mutex_. Moves and resizes pass restoring_ and then
 * the settling target in tracking_ before they may change a record, so a restore's own effects
 * aren't taken for the user's.
 */
#include "shell/window_state.hpp"

#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "host/app.hpp"
#include "platform/atomic_file.hpp"

namespace quarnel::shell {

namespace fs = std::filesystem;

std::string serialize_window_records(const WindowRecords& records) {
    // ordered_json keeps insertion order, so the fields come out as assigned below; the labels
    // follow the map's sorted order.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const auto& [label, r] : records) {
        nlohmann::ordered_json record;
        record["width"] = r.width;
        record["height"] = r.height;
        record["x"] = r.x;
        record["y"] = r.y;
        record["prev_x"] = r.prev_x;
        record["prev_y"] = r.prev_y;
        record["maximized"] = r.maximized;
        record["visible"] = r.visible;
        record["decorated"] = r.decorated;
        record["fullscreen"] = r.fullscreen;
        root[label] = std::move(record);
    }
    return root.dump(2);
}

namespace {

// Writes `out` only when the field exists, is an integer and fits Int; otherwise `out` keeps its
// value. For a uint32 field -1 and 4294967296 both fail, and 1.0 fails as a floating-point number.
template <class Int>
bool read_int(const nlohmann::json& record, const char* key, Int& out) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number_integer()) return false;
    // The parser stores integers without a minus sign as unsigned. Comparing them unsigned keeps
    // values above the int64 range from wrapping to negative ones that might pass.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
        out = static_cast<Int>(v);
        return true;
    }
    auto v = it->get<std::int64_t>();
    // For an unsigned Int the lower bound is 0, so -5 is refused here instead of becoming a huge
    // size.
    if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
        return false;
    }
    out = static_cast<Int>(v);
    return true;
}

bool read_bool(const nlohmann::json& record, const char* key, bool& out) {
    auto it = record.find(key);
    // As strict as read_int: the numbers 0 and 1 don't pass for booleans.
    if (it == record.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Left and top edges belong to a monitor, right and bottom ones don't.
bool on_monitor(const host::Monitor& m, std::int64_t x, std::int64_t y) {
    // The sums are taken in 64 bits so they can't overflow. A monitor at x -1920 that is 1920 wide
    // holds x from -1920 to -1; 0 is already its neighbour's.
    return x >= m.position.x && x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
           y >= m.position.y && y < m.position.y + static_cast<std::int64_t>(m.size.height);
}

bool any_corner_on(const host::Monitor& m, const WindowRecord& r) {
    // right and bottom lie one past the window's last pixel: at x 0 with width 1920 the right
    // corners are at 1920, the first column of a monitor to the right.
    const std::int64_t left = r.x, top = r.y, right = left + r.width, bottom = top + r.height;
    return on_monitor(m, left, top) || on_monitor(m, right, top) || on_monitor(m, left, bottom) ||
           on_monitor(m, right, bottom);
}

}  // namespace

std::optional<WindowRecords> parse_window_records(const std::string& text) {
    // With exceptions turned off, a syntax error gives a discarded value, which the next line
    // tests.
    auto root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    WindowRecords records;
    for (const auto& [label, value] : root.items()) {
        if (!value.is_object()) return std::nullopt;
        // A fresh record for each label, so nothing carries over from the one before. Fields not
        // read below are ignored.
        WindowRecord r;
        bool ok = read_int(value, "width", r.width) && read_int(value, "height", r.height) &&
                  read_int(value, "x", r.x) && read_int(value, "y", r.y) &&
                  read_int(value, "prev_x", r.prev_x) && read_int(value, "prev_y", r.prev_y) &&
                  read_bool(value, "maximized", r.maximized) &&
                  read_bool(value, "visible", r.visible) &&
                  read_bool(value, "decorated", r.decorated) &&
                  read_bool(value, "fullscreen", r.fullscreen);
        if (!ok) return std::nullopt;
        records[label] = r;
    }
    return records;
}

// flags_ limits what events and saves record; on_window_ready restores with kAllStates regardless.
WindowStatePlugin::WindowStatePlugin(std::uint32_t flags) : flags_(flags) {}

// Replaces the whole cache. A file that can't be opened or parsed leaves it empty, so windows then
// start without a stored record. Reading and parsing come before the lock, which covers just the
// replacement.
void WindowStatePlugin::load(const fs::path& file) {
    WindowRecords loaded;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto parsed = parse_window_records(text)) loaded = std::move(*parsed);
    }
    std::lock_guard lock(cache_mutex_);
    cache_ = std::move(loaded);
}

// Applies the stored record or, without one, records the window's present state as its first
// entry. The mutex is held to the end while setters may report moves straight back into
// handle_event on this thread. That is why restoring_ is set first and handle_event tests it
// before locking for a move or resize: locking the same mutex twice would deadlock.
void WindowStatePlugin::restore(host::Window& window, std::uint32_t flags) {
    restoring_ = true;
    reported_while_restoring_ = false;
    // Clears the flag on each way out, exceptions included; left set, it would make handle_event
    // drop later moves and resizes. Declared before the lock, it runs after the mutex is released.
    struct EndRestore {
        bool& flag;
        ~EndRestore() { flag = false; }
    } end_restore{restoring_};
    std::lock_guard lock(cache_mutex_);
    std::optional<WindowRecord> stored;
    // A record still equal to the defaults, with width and height 0, has no geometry to apply and
    // counts as absent.
    if (auto it = cache_.find(window.label());
        it != cache_.end() && !(it->second == WindowRecord{})) {
        stored = it->second;
    }
    bool show = false;
    if (stored) {
        const WindowRecord& r = *stored;
        RestoreTarget target;
        if (flags & kDecorations) window.set_decorations(r.decorated);
        if (flags & kPosition) {
            // The position is applied only if a corner lies on a present monitor, so a window last
            // seen on an unplugged one isn't sent off screen. One that touches two monitors is set
            // twice to the same place.
            for (const auto& monitor : window.monitors()) {
                if (!any_corner_on(monitor, r)) continue;
                // A window maximized from (100, 80) to (0, 0) has x 0 and prev_x 100, so it is put
                // at (100, 80) first and maximized afterwards, and returns there when the user
                // restores it.
                target.position =
                    r.maximized ? host::Position{r.prev_x, r.prev_y} : host::Position{r.x, r.y};
                window.set_outer_position(*target.position);
            }
        }
        if (flags & kSize) {
            target.size = host::Size{r.width, r.height};
            window.set_inner_size(*target.size);
        }
        if ((flags & kMaximized) && r.maximized) {
            target.maximized = true;
            window.maximize();
        }
        if (flags & kFullscreen) {
            target.fullscreen = r.fullscreen;
            window.set_fullscreen(r.fullscreen);
        }
        show = r.visible;
        // Later reports are measured against this target. Starting at_maximized_position from the
        // record keeps the first move of a restored maximized window from overwriting prev_x and
        // prev_y.
        tracking_[window.label()] = Tracking{target, r.maximized};
        // The window has reported already and shows the target, so no further report is owed to
        // the restore. Were settling kept, the user's next moves would be dropped.
        if (reported_while_restoring_ && target.reached_by(window))
            tracking_[window.label()].settling.reset();
    } else {
        // Fields whose flag is off keep their defaults. No settling target is set on this path, as
        // the geometry wasn't changed.
        WindowRecord r;
        if (flags & kSize) {
            auto size = window.inner_size();
            r.width = size.width;
            r.height = size.height;
        }
        if (flags & kPosition) {
            auto position = window.outer_position();
            r.x = position.x;
            r.y = position.y;
        }
        if (flags & kMaximized) r.maximized = window.is_maximized();
        if (flags & kVisible) r.visible = window.is_visible();
        if (flags & kDecorations) r.decorated = window.is_decorated();
        if (flags & kFullscreen) r.fullscreen = window.is_fullscreen();
        cache_[window.label()] = r;
        show = true;
    }
    // Comes after the geometry calls, so a hidden window appears in its restored place. A stored
    // record with visible false skips it.
    if ((flags & kVisible) && show) window.show_and_focus();
}

// Copies the window's live state into the record for the flagged fields. The callers hold
// cache_mutex_, as the record is an entry of cache_.
void WindowStatePlugin::update_from(host::Window& window, WindowRecord& record,
                                    std::uint32_t flags) {
    const bool maximized = window.is_maximized();
    const bool minimized = window.is_minimized();
    if (flags & kMaximized) record.maximized = maximized;
    if (flags & kFullscreen) record.fullscreen = window.is_fullscreen();
    if (flags & kDecorations) record.decorated = window.is_decorated();
    if (flags & kVisible) record.visible = window.is_visible();
    // Size and position of a minimized or maximized window aren't the ones to return to, so the
    // record keeps its last normal values.
    if (minimized || maximized) return;
    if (flags & kSize) {
        auto size = window.inner_size();
        // A size with a zero side is ignored, so the last usable one stays.
        if (size.width > 0 && size.height > 0) {
            record.width = size.width;
            record.height = size.height;
        }
    }
    if (flags & kPosition) {
        auto position = window.outer_position();
        record.x = position.x;
        record.y = position.y;
    }
}

void WindowStatePlugin::handle_event(host::Window& window, const host::WindowEvent& event) {
    using Kind = host::WindowEvent::Kind;
    // save refreshes only windows that are still open, so the closing window's state is taken now,
    // while it can be asked.
    if (event.kind == Kind::CloseRequested) {
        std::lock_guard lock(cache_mutex_);
        update_from(window, cache_[window.label()], flags_);
        return;
    }
    if (event.kind != Kind::Moved && event.kind != Kind::Resized) return;
    // Moves and resizes that a restore causes itself are not the user's: neither those
    // during the restore nor those the window reports afterwards on its way to the restored
    // geometry.
    if (restoring_) {
        // Tells restore that this window reports from inside the setters, so it may end the
        // settling itself.
        reported_while_restoring_ = true;
        return;
    }
    if (window.is_minimized()) return;
    std::lock_guard lock(cache_mutex_);
    Tracking& tracking = tracking_[window.label()];
    // The report that reaches the target is dropped too, as it shows just the restored geometry;
    // the next one is recorded.
    if (tracking.settling) {
        if (tracking.settling->reached_by(window)) tracking.settling.reset();
        return;
    }
    WindowRecord& record = cache_[window.label()];
    if (event.kind == Kind::Moved && (flags_ & kPosition)) {
        const bool maximized = window.is_maximized();
        // Maximizing from (100, 80) to (0, 0) puts 100 and 80 into prev_x and prev_y. A second
        // move while maximized skips this step, so they survive.
        if (!(maximized && tracking.at_maximized_position)) {
            record.prev_x = record.x;
            record.prev_y = record.y;
        }
        record.x = event.position.x;
        record.y = event.position.y;
        tracking.at_maximized_position = maximized;
    } else if (event.kind == Kind::Resized && (flags_ & kSize) && !window.is_maximized()) {
        // Reached only when not maximized, so width and height stay the size to return to.
        record.width = event.size.width;
        record.height = event.size.height;
    }
}

// Refreshes the records of open windows, keeps the others as last recorded and writes them all.
// Returns false when the directory or the file can't be written.
bool WindowStatePlugin::save(const fs::path& file,
                             const std::map<std::string, host::Window*>& open_windows) {
    std::lock_guard lock(cache_mutex_);
    for (auto& [label, record] : cache_) {
        if (auto it = open_windows.find(label); it != open_windows.end())
            update_from(*it->second, record, flags_);
    }
    std::error_code ec;
    // A bare file name has no directory to create, and a directory that exists already is no
    // error.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    if (ec) return false;
    // A crash or a full disk half-way must leave the previous geometry readable.
    return platform::write_file_atomically(file, serialize_window_records(cache_)).has_value();
}

// Fullscreen is tested before maximized, and both before the geometry, because a window in either
// state doesn't show the size and position asked for. Without them an unset part counts as
// reached, so an empty target is reached at once.
bool WindowStatePlugin::RestoreTarget::reached_by(const host::Window& window) const {
    if (fullscreen) return window.is_fullscreen();
    if (maximized) return window.is_maximized();
    return (!size || window.inner_size() == *size) &&
           (!position || window.outer_position() == *position);
}

// Returns a copy made under the lock, which lets on_exit loop over it and then call save, which
// locks again.
WindowRecords WindowStatePlugin::records() const {
    std::lock_guard lock(cache_mutex_);
    return cache_;
}

Expected<void, std::string> WindowStatePlugin::setup(host::App& app) {
    // Without a config directory nothing is loaded, and setup still succeeds.
    if (auto dir = app.path().app_config_dir()) load(*dir / kWindowStateFileName);
    return {};
}

void WindowStatePlugin::on_window_ready(host::App&, host::Window& window) {
    restore(window, kAllStates);
    // restore has released the mutex by now. try_emplace leaves an existing record as it is.
    std::lock_guard lock(cache_mutex_);
    cache_.try_emplace(window.label(), WindowRecord{});
}

void WindowStatePlugin::on_window_event(host::App& app, host::Window& window,
                                        const host::WindowEvent& event) {
    // The session may end the process before the event loop does: save as at exit.
    if (event.kind == host::WindowEvent::Kind::SessionEnding) {
        on_exit(app);
        return;
    }
    handle_event(window, event);
}

void WindowStatePlugin::on_exit(host::App& app) {
    auto dir = app.path().app_config_dir();
    if (!dir) return;
    std::map<std::string, host::Window*> open;
    // Shares ownership of the windows, so the raw pointers in `open` stay valid until save
    // returns.
    std::vector<std::shared_ptr<host::Window>> keep;
    for (const auto& [label, record] : records()) {
        if (auto window = app.get_window(label)) {
            open[label] = window.get();
            keep.push_back(std::move(window));
        }
    }
    save(*dir / kWindowStateFileName, open);  // failures are not reported
}

}  // namespace quarnel::shell
