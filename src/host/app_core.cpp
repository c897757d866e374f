/*
 * Routes the backend's page calls and window events to the access policy, host commands, the
 * application's handler, plug-ins and page listeners. A call passes the policy first, then goes to
 * a host command or to the handler. Window events reach the plug-ins before the pages, and the end
 * of a page or window releases its listeners and resources. Windows and resource tables sit in
 * maps keyed by window label, each under its own mutex; lookups return shared pointers that
 * outlive the lock. Slow tasks run one at a time on a single thread.
 */
#include "host/app_core.hpp"

#include <exception>
#include <optional>

#include "host/commands/host_command.hpp"

namespace quarnel::host::detail {

namespace {

std::string not_found_text(std::string_view command) {
    std::string text = "Command ";
    text.append(command).append(" not found");
    return text;
}

}  // namespace

// The thread is joined before the mutex is taken, because run() needs that mutex to finish. `left`
// is declared before the lock and so destroyed after it, which keeps task destructors from running
// under the mutex.
BackgroundWork::~BackgroundWork() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    // What never ran goes here; its responders reject their calls as they go.
    std::deque<Task> left;
    std::lock_guard lock(mutex_);
    left.swap(tasks_);
}

// The limit counts waiting tasks only: with one running, 16 more can queue and the next is
// refused. The thread starts under the mutex, so two first posts cannot both start one.
bool BackgroundWork::post(Task task) {
    std::lock_guard lock(mutex_);
    if (tasks_.size() >= kMaxWaiting) return false;
    tasks_.push_back(std::move(task));
    if (!thread_.joinable()) {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    ready_.notify_one();
    return true;
}

void BackgroundWork::run(std::stop_token stop) {
    while (true) {
        // Declared inside the loop so that a finished task and its captures are destroyed before
        // the next wait, with the mutex free.
        Task task;
        {
            std::unique_lock lock(mutex_);
            // The wait returns the predicate's value, so a stop ends the loop only when the queue
            // is empty; a task still queued then runs with its stop already requested.
            if (!ready_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task(stop);
        } catch (const std::exception&) {
            // A task answers its own call; one that throws has its responder reject it.
        }
    }
}

// Members initialise in declaration order, so the icon and paths can read `description`, and
// `events` can read `limits`. The hub's callback captures `this`, which ties it to this object's
// address.
AppCore::AppCore(ApplicationDescription description_, std::shared_ptr<StateStore> states_,
                 PageLimits limits_)
    : description(std::move(description_)),
      default_icon(std::make_shared<const Image>(description.default_window_icon)),
      paths(description.config.identifier),
      states(std::move(states_)),
      limits(limits_),
      events([this](std::string_view label) { return find_window(label); }, limits.listeners) {}

std::shared_ptr<Window> AppCore::find_window(std::string_view label) {
    std::lock_guard lock(windows_mutex);
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
}

// Never null: the first request for a label creates its table, whether or not a window has that
// label.
std::shared_ptr<ResourceTable> AppCore::resources_of(std::string_view label) {
    std::lock_guard lock(resources_mutex);
    auto it = resources.find(label);
    if (it == resources.end())
        it = resources.emplace(std::string(label), std::make_shared<ResourceTable>(limits)).first;
    return it->second;
}

std::vector<std::shared_ptr<ResourceTable>> AppCore::all_resources() {
    std::lock_guard lock(resources_mutex);
    std::vector<std::shared_ptr<ResourceTable>> tables;
    for (const auto& [label, table] : resources) tables.push_back(table);
    return tables;
}

// Listeners go even when the label has no table. A replaced page leaves its emptied table in the
// map for the next page; a gone window loses the entry, so a later window with that label gets a
// new table. Clearing happens after the lock is released.
void AppCore::release_page(std::string_view label, bool window_gone) {
    events.drop_page_listeners(label);
    std::shared_ptr<ResourceTable> table;
    {
        std::lock_guard lock(resources_mutex);
        auto it = resources.find(label);
        if (it == resources.end()) return;
        table = it->second;
        if (window_gone) resources.erase(it);
    }
    table->clear();
}

// Parsing runs unlocked, so two threads may parse the same text and the later one stays cached. An
// address that does not parse is cached too, with `url` empty.
std::shared_ptr<const AppCore::CallingPage> AppCore::calling_page(const std::string& page_url) {
    {
        std::lock_guard lock(calling_page_mutex);
        if (last_calling_page && last_calling_page->text == page_url) return last_calling_page;
    }
    auto page = std::make_shared<CallingPage>();
    page->text = page_url;
    if (auto parsed = url::parse(page_url)) page->url = std::move(*parsed);
    std::lock_guard lock(calling_page_mutex);
    last_calling_page = page;
    return page;
}

void AppCore::on_page_call(Invoke call) {
    if (description.access_policy) {
        const auto page = calling_page(call.page_url);
        if (auto refusal = description.access_policy->check_page_call(
                call.command, call.window_label, page->url)) {
            call.responder.reject(std::move(*refusal));
            return;
        }
    }
    // Reserved names stop here even when unknown, so the handler never sees a call such as
    // "host:x".
    if (call.command.starts_with(kReservedPrefix)) {
        dispatch_host_command(call);
        return;
    }
    if (handler) {
        App app = handle();
        try {
            // True means the handler took the call; false falls through to the not-found
            // rejection.
            if (handler(app, call)) return;
        } catch (const std::exception& e) {
            // Calls arrive from the engine's callbacks, which an exception must not cross.
            call.responder.reject("Command " + call.command + " failed: " + e.what());
            return;
        }
    }
    call.responder.reject(not_found_text(call.command));
}

void AppCore::dispatch_host_command(const Invoke& call, std::string_view not_found) {
    const auto* command = commands::find_host_command(call.command);
    if (!command) {
        call.responder.reject(not_found.empty() ? not_found_text(call.command)
                                                : std::string(not_found));
        return;
    }
    static const nlohmann::json kNoArguments = nlohmann::json::object();
    // A payload that is not JSON, or is JSON but no object, such as [1], reaches the command as an
    // empty object.
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    App app = handle();
    commands::HostCommandCall host_call{
        .app = app, .call = call, .args = args && args->is_object() ? *args : kNoArguments};
    // Called from the engine's C callbacks: nothing may be thrown past here.
    try {
        // Such a command receives the responder and settles the call itself; this function answers
        // for it only if it throws.
        if (command->run_later) {
            command->run_later(host_call, call.responder);
            return;
        }
        auto result = command->run(host_call);
        if (result)
            call.responder.resolve(std::move(result.value()));
        else
            call.responder.reject(std::move(result.error()));
    } catch (const std::exception& e) {
        call.responder.reject(std::string("Command ") + call.command + " failed: " + e.what());
    }
}

// Pages hear about their own window; application events go to every listener.
void AppCore::tell_pages(Window& window, const WindowEvent& event) {
    using Kind = WindowEvent::Kind;
    nlohmann::json payload{{"label", window.label()}};
    switch (event.kind) {
        case Kind::Moved:
            payload["position"] = {{"x", event.position.x}, {"y", event.position.y}};
            events.emit_to(window.label(), kWindowMovedEvent, commands::json_text(payload));
            return;
        case Kind::Resized:
            payload["size"] = {{"width", event.size.width}, {"height", event.size.height}};
            events.emit_to(window.label(), kWindowResizedEvent, commands::json_text(payload));
            return;
        case Kind::Focused:
        case Kind::Unfocused: {
            payload["focused"] = event.kind == Kind::Focused;
            auto text = commands::json_text(payload);
            events.emit_to(window.label(), kWindowFocusEvent, text);
            events.emit(kAppFocusChangedEvent, text);
            return;
        }
        case Kind::CloseRequested: {
            events.emit_to(window.label(), kWindowCloseRequestedEvent,
                           commands::json_text(payload));
            // With two windows open, closing one sends no exit request. The lock ends before
            // emitting because the hub's callback, find_window, takes the same mutex.
            bool last = false;
            {
                std::lock_guard lock(windows_mutex);
                last = windows.size() == 1 && windows.contains(window.label());
            }
            if (last) events.emit(kAppExitRequestedEvent, R"({"code":0})");
            return;
        }
        case Kind::Destroyed:
        case Kind::PageReplaced:
        case Kind::SessionEnding:
            return;
    }
}

void AppCore::on_window_event(Window& window, const WindowEvent& event) {
    App app = handle();
    for (auto& plugin : plugins) {
        try {
            plugin->on_window_event(app, window, event);
        } catch (const std::exception&) {
            // Window events arrive from GTK or Win32 callbacks; a plug-in's failure is dropped.
        }
    }
    if (event.kind == WindowEvent::Kind::PageReplaced) release_page(window.label(), false);
    tell_pages(window, event);
    if (event.kind != WindowEvent::Kind::Destroyed) return;
    release_page(window.label(), true);
    bool last = false;
    // Declared outside the block because the map may hold the last reference, and `window` must
    // stay valid until this function ends.
    std::shared_ptr<Window> keep;  // released outside the lock
    {
        std::lock_guard lock(windows_mutex);
        auto it = windows.find(window.label());
        if (it != windows.end()) {
            keep = std::move(it->second);
            windows.erase(it);
        }
        last = windows.empty();
    }
    if (last && backend) backend->quit(0);
}

}  // namespace quarnel::host::detail
