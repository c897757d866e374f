#pragma once
// Named events between native code and pages. A page listens through host:event.listen and is
// called back through window.__hostInternals; native code listens through App::listen. An event
// carries a JSON text as its payload.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/window.hpp"
#include "platform/expected.hpp"

namespace quarnel::host {

using EventId = std::uint32_t;
// A page's callback, made by window.__hostInternals.registerCallback.
using PageCallbackId = std::uint32_t;
using NativeListener = std::function<void(std::string_view payload_json)>;

// Letters, digits, '-', '/', ':' and '_' only, and not empty.
bool is_valid_event_name(std::string_view name);

// Events the host itself emits have names starting with this; pages may listen to them but not
// emit them.
inline constexpr std::string_view kHostEventPrefix = "host:";
// To the page listeners of a window, about that window: {"label", ...}.
inline constexpr std::string_view kWindowMovedEvent = "host:window-moved";
inline constexpr std::string_view kWindowResizedEvent = "host:window-resized";
inline constexpr std::string_view kWindowFocusEvent = "host:window-focus";
inline constexpr std::string_view kWindowCloseRequestedEvent = "host:window-close-requested";
// Application events, to every listener.
inline constexpr std::string_view kAppFocusChangedEvent = "host:app-focus-changed";
inline constexpr std::string_view kAppExitRequestedEvent = "host:app-exit-requested";

// The script that calls page callback `callback` with the payload (a JSON text), if the page
// that registered it is still there.
std::string page_callback_script(PageCallbackId callback, std::string_view payload_json);

// The script that calls each page listener (callback, listener id) with {event, id, payload}:
// the payload text appears once, however many listeners hear it. A listener that throws
// doesn't keep the next from hearing.
std::string page_event_script(
    std::string_view event, const std::vector<std::pair<PageCallbackId, std::uint32_t>>& listeners,
    std::string_view payload_json);

// Any thread. Listeners of a page go with the page: the host drops them when its window
// navigates, reloads or closes.
class EventHub {
  public:
    using FindWindow = std::function<std::shared_ptr<Window>(std::string_view label)>;
    // A window's page may keep at most `max_page_listeners` listeners at once.
    EventHub(FindWindow find_window, std::size_t max_page_listeners);

    EventId listen_native(std::string event, NativeListener listener);
    // Refused when the window's page holds as many listeners as it may.
    [[nodiscard]] Expected<EventId, std::string> listen_page(std::string event,
                                                             std::string window_label,
                                                             PageCallbackId callback);
    // False when no listener has the id.
    bool unlisten(EventId id);
    // Only a listener the window's page made; false otherwise.
    bool unlisten_page(EventId id, std::string_view window_label);
    void drop_page_listeners(std::string_view window_label);

    // To every native listener and every page listener of the event, in the order they listened.
    void emit(std::string_view event, std::string_view payload_json);
    // To the page listeners of one window only.
    void emit_to(std::string_view window_label, std::string_view event,
                 std::string_view payload_json);

  private:
    struct Listener {
        EventId id;
        std::string event;
        std::string window_label;  // empty for a native listener
        PageCallbackId callback = 0;
        std::shared_ptr<NativeListener> native;
    };
    void deliver(const std::vector<Listener>& targets, std::string_view event,
                 std::string_view payload_json);

    FindWindow find_window_;
    const std::size_t max_page_listeners_;
    std::mutex mutex_;
    EventId next_id_ = 1;
    std::vector<Listener> listeners_;
};

}  // namespace quarnel::host
