#pragma once
// The handlers registered on one object, by event. Every handler is held (one reference) from
// add_ until remove_ or until the object closes; on close each one is released and a handler
// whose count doesn't reach 0 is reported as still held elsewhere.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"

namespace quarnel::webview2_double {

class EventTable {
  public:
    explicit EventTable(std::string owner);
    ~EventTable();
    EventTable(const EventTable&) = delete;
    EventTable& operator=(const EventTable&) = delete;

    HRESULT add(std::string_view event, std::string_view interface_name, IUnknown* handler,
                EventRegistrationToken* token);
    HRESULT remove(std::string_view event, EventRegistrationToken token);

    // Calls each handler of the event in the order added; a handler removed by an earlier one
    // is skipped, and nothing runs once the table is closed.
    template <typename Handler, typename... Args>
    void fire(std::string_view event, Args... args) {
        if (closed_) return;
        std::vector<Entry> snapshot;
        for (const auto& entry : entries_) {
            if (entry.event == event) {
                entry.handler->AddRef();
                snapshot.push_back(entry);
            }
        }
        ++firing_;
        for (const auto& entry : snapshot) {
            if (!closed_ && registered(entry.token)) {
                static_cast<Handler*>(entry.handler)->Invoke(args...);
            }
        }
        for (const auto& entry : snapshot) entry.handler->Release();
        --firing_;
        if (firing_ == 0 && closed_) release_all();
    }

    bool has(std::string_view event) const;
    bool closed() const { return closed_; }
    // No more events; every handler released (after a firing in progress has returned).
    void close();
    std::map<std::string, int> counts() const;

    // At process detach: every handler that no object ever released.
    static void report_never_released();

  private:
    struct Entry {
        std::string event;
        std::string interface_name;
        IUnknown* handler;
        std::int64_t token;
    };
    bool registered(std::int64_t token) const;
    void release_all();

    std::string owner_;
    std::vector<Entry> entries_;
    int firing_ = 0;
    bool closed_ = false;
};

}  // namespace quarnel::webview2_double
