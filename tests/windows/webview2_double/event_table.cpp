/*
 * Keeps an object's event handlers alive, fires them, and finds references that outlast the
 * object. A table is entered in a process-wide registry while it lives, so that
 * report_never_released can list at process detach what is still registered. Handlers leave one by
 * one through remove, or together through release_all, which runs on close, on destruction, or at
 * the end of a firing that was under way when the table closed.
 */
#include "event_table.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "runtime.hpp"

namespace quarnel::webview2_double {

namespace {

// Tables alive now, for the report at process detach.
struct Registry {
    std::mutex mutex;
    std::set<EventTable*> tables;
};
Registry& registry() {
    static Registry instance;
    return instance;
}

// One counter for all tables, starting at 1: a token from one table matches nothing in another,
// and 0 is no token.
std::int64_t next_token() {
    static std::int64_t last = 0;
    return ++last;
}

}  // namespace

EventTable::EventTable(std::string owner) : owner_(std::move(owner)) {
    std::lock_guard lock(registry().mutex);
    registry().tables.insert(this);
}

EventTable::~EventTable() {
    {
        // The lock ends with this block, before release_all: a Release may run a handler's
        // destructor, and one that destroys another table needs this same mutex.
        std::lock_guard lock(registry().mutex);
        registry().tables.erase(this);
    }
    closed_ = true;
    release_all();
}

HRESULT EventTable::add(std::string_view event, std::string_view interface_name, IUnknown* handler,
                        EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    handler->AddRef();
    Entry entry{std::string(event), std::string(interface_name), handler, next_token()};
    token->value = entry.token;
    entries_.push_back(std::move(entry));
    return S_OK;
}

HRESULT EventTable::remove(std::string_view event, EventRegistrationToken token) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.token == token.value && entry.event == event;
    });
    // An unknown token is no error, as in WebView2.
    if (found == entries_.end()) return S_OK;
    // Copied out and erased before Release, since the handler's destructor may call back into this
    // table.
    IUnknown* handler = found->handler;
    entries_.erase(found);
    handler->Release();
    return S_OK;
}

bool EventTable::registered(std::int64_t token) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.token == token; });
}

bool EventTable::has(std::string_view event) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.event == event; });
}

void EventTable::close() {
    closed_ = true;
    // During a firing, fire's snapshot holds references too: a handler held only here would stand
    // at 2, drop to 1 and be reported as held elsewhere. fire calls release_all itself when the
    // outermost firing ends.
    if (firing_ == 0) release_all();
}

void EventTable::release_all() {
    // Moved to a local first, so a handler that calls back during its Release doesn't change the
    // list being walked.
    auto entries = std::move(entries_);
    entries_.clear();
    for (const auto& entry : entries) {
        ULONG left = entry.handler->Release();
        if (left != 0) {
            Runtime::get().report("handler-still-held", {{"owner", owner_},
                                                         {"on", entry.event},
                                                         {"interface", entry.interface_name},
                                                         {"count", left}});
        }
    }
}

std::map<std::string, int> EventTable::counts() const {
    std::map<std::string, int> counts;
    for (const auto& entry : entries_) ++counts[entry.event];
    return counts;
}

void EventTable::report_never_released() {
    std::lock_guard lock(registry().mutex);
    for (EventTable* table : registry().tables) {
        for (const auto& entry : table->entries_) {
            Runtime::get().report("handler-never-released", {{"owner", table->owner_},
                                                             {"on", entry.event},
                                                             {"interface", entry.interface_name}});
        }
    }
}

}  // namespace quarnel::webview2_double
