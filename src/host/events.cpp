#include "host/events.hpp"

#include <algorithm>
#include <utility>

namespace quarnel::host {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::string page_callback_script(PageCallbackId callback, std::string_view payload_json) {
    // The payload is JSON, which is also a JavaScript expression; the internals object is
    // frozen and can't be replaced by the page.
    std::string script = "window.__hostInternals&&window.__hostInternals.deliver(";
    script.append(std::to_string(callback)).append(",").append(payload_json).append(");");
    return script;
}

EventHub::EventHub(FindWindow find_window) : find_window_(std::move(find_window)) {}

EventId EventHub::listen_native(std::string event, NativeListener listener) {
    std::lock_guard lock(mutex_);
    EventId id = next_id_++;
    listeners_.push_back(Listener{.id = id,
                                  .event = std::move(event),
                                  .window_label = {},
                                  .callback = 0,
                                  .native = std::make_shared<NativeListener>(std::move(listener))});
    return id;
}

EventId EventHub::listen_page(std::string event, std::string window_label,
                              PageCallbackId callback) {
    std::lock_guard lock(mutex_);
    EventId id = next_id_++;
    listeners_.push_back(Listener{.id = id,
                                  .event = std::move(event),
                                  .window_label = std::move(window_label),
                                  .callback = callback,
                                  .native = nullptr});
    return id;
}

bool EventHub::unlisten(EventId id) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [id](const Listener& l) { return l.id == id; });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

bool EventHub::unlisten_page(EventId id, std::string_view window_label) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.id == id && !l.native && l.window_label == window_label;
    });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

void EventHub::drop_page_listeners(std::string_view window_label) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [window_label](const Listener& l) {
        return !l.native && l.window_label == window_label;
    });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& l : listeners_)
            if (l.event == event) targets.push_back(l);
    }
    deliver(targets, event, payload_json);
}

void EventHub::emit_to(std::string_view window_label, std::string_view event,
                       std::string_view payload_json) {
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& l : listeners_)
            if (!l.native && l.event == event && l.window_label == window_label)
                targets.push_back(l);
    }
    deliver(targets, event, payload_json);
}

// Listeners run outside the lock, so one may listen, unlisten or emit in turn.
void EventHub::deliver(const std::vector<Listener>& targets, std::string_view event,
                       std::string_view payload_json) {
    for (const auto& l : targets) {
        if (l.native) {
            (*l.native)(payload_json);
            continue;
        }
        auto window = find_window_(l.window_label);
        if (!window) continue;
        std::string message = "{\"event\":\"";
        message.append(event).append("\",\"id\":").append(std::to_string(l.id));
        message.append(",\"payload\":").append(payload_json).append("}");
        window->eval(page_callback_script(l.callback, message));
    }
}

}  // namespace quarnel::host
