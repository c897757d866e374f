/*
 * Keeps one list of event listeners, native functions and page callbacks alike, and delivers named
 * events with a JSON payload to those that match. Emitting copies the matching listeners under the
 * mutex, releases it and then delivers: native functions are called directly on the emitting
 * thread, while pages are reached through generated JavaScript passed to their window's eval. The
 * list and the id counter are shared by all threads and touched only under the mutex. Native and
 * page listeners draw ids from the same counter, and a null native pointer is what marks an entry
 * as a page's.
 */
#include "host/events.hpp"

#include <algorithm>
#include <utility>

namespace quarnel::host {

bool is_valid_event_name(std::string_view name) {
    // The empty test is needed because all_of is true for an empty range. Comparing ASCII ranges
    // directly keeps the result independent of the locale and refuses every byte of a multi-byte
    // UTF-8 letter.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::string page_callback_script(PageCallbackId callback, std::string_view payload_json) {
    // The payload is JSON, which is also a JavaScript expression; the internals object is
    // frozen and can't be replaced by the page.
    std::string script = "window.__hostInternals&&window.__hostInternals.deliver(";
    // Callback 5 with payload {"a":1} ends the script in deliver(5,{"a":1}); and the && before it
    // makes the script do nothing in a document without the internals object.
    script.append(std::to_string(callback)).append(",").append(payload_json).append(");");
    return script;
}

std::string page_event_script(
    std::string_view event, const std::vector<std::pair<PageCallbackId, std::uint32_t>>& listeners,
    std::string_view payload_json) {
    // The event name is checked (letters, digits, '-', '/', ':', '_'): it needs no escaping.
    std::string script = "(function(h,p){if(!h)return;var l=[";
    // Pairs are flattened into one array: (7,3) and (9,4) become [7,3,9,4], which the script walks
    // in steps of two, callback first and listener id second.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (i) script += ',';
        script.append(std::to_string(listeners[i].first))
            .append(",")
            .append(std::to_string(listeners[i].second));
    }
    script.append("];for(var i=0;i<l.length;i+=2){try{h.deliver(l[i],{event:\"")
        .append(event)
        .append("\",id:l[i+1],payload:p});}catch(e){}}})(window.__hostInternals,")
        .append(payload_json)
        .append(");");
    return script;
}

EventHub::EventHub(FindWindow find_window, std::size_t max_page_listeners)
    : find_window_(std::move(find_window)), max_page_listeners_(max_page_listeners) {}

EventId EventHub::listen_native(std::string event, NativeListener listener) {
    std::lock_guard lock(mutex_);
    EventId id = next_id_++;
    // The callable sits behind a shared pointer, so a delivery working on copied entries can still
    // call it after unlisten has removed the original.
    listeners_.push_back(Listener{.id = id,
                                  .event = std::move(event),
                                  .window_label = {},
                                  .callback = 0,
                                  .native = std::make_shared<NativeListener>(std::move(listener))});
    return id;
}

Expected<EventId, std::string> EventHub::listen_page(std::string event, std::string window_label,
                                                     PageCallbackId callback) {
    std::lock_guard lock(mutex_);
    // Counting and adding happen under one lock, so two threads can't both take a window's last
    // place. With a limit of 2, a third listener is refused before an id is used up.
    auto held = std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return !l.native && l.window_label == window_label;
    });
    if (static_cast<std::size_t>(held) >= max_page_listeners_)
        return unexpected("the page holds too many listeners (at most " +
                          std::to_string(max_page_listeners_) + ")");
    EventId id = next_id_++;
    listeners_.push_back(Listener{.id = id,
                                  .event = std::move(event),
                                  .window_label = std::move(window_label),
                                  .callback = callback,
                                  .native = nullptr});
    return id;
}

// Takes any id, native or page. A delivery that has already copied its targets still reaches the
// removed listener once.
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
    // The native test keeps native listeners even if the label passed is empty, as theirs is.
    std::erase_if(listeners_, [window_label](const Listener& l) {
        return !l.native && l.window_label == window_label;
    });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
    // The copy fixes who hears this event: a listener added during delivery hears only later ones.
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

// Listeners run outside the lock, so one may listen, unlisten or emit in turn. Each window's
// page gets one script for all its listeners, so the payload is copied once per window.
void EventHub::deliver(const std::vector<Listener>& targets, std::string_view event,
                       std::string_view payload_json) {
    std::vector<std::string> windows;
    for (const auto& l : targets) {
        if (l.native) {
            (*l.native)(payload_json);
        } else if (std::find(windows.begin(), windows.end(), l.window_label) == windows.end()) {
            // Only the label is noted here, once per window; its script is built after this pass.
            windows.push_back(l.window_label);
        }
    }
    for (const auto& label : windows) {
        // Looked up at delivery, since the window may have gone since its page listened; the
        // shared pointer then holds it through eval.
        auto window = find_window_(label);
        if (!window) continue;
        std::vector<std::pair<PageCallbackId, std::uint32_t>> listeners;
        for (const auto& l : targets)
            if (!l.native && l.window_label == label) listeners.emplace_back(l.callback, l.id);
        window->eval(page_event_script(event, listeners, payload_json));
    }
}

}  // namespace quarnel::host
