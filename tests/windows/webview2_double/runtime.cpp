// winsock2.h before windows.h.
// clang-format off
#include "channel.hpp"
#include "runtime.hpp"
// clang-format on

#include <cstdlib>
#include <stdexcept>

#include "commands.hpp"
#include "event_table.hpp"
#include "text.hpp"

namespace quarnel::webview2_double {

namespace {

constexpr const char* kPortVariable = "QUARNEL_WEBVIEW2_DOUBLE";
constexpr const char* kFailVariable = "QUARNEL_WEBVIEW2_DOUBLE_FAIL";
constexpr const char* kVersionVariable = "QUARNEL_WEBVIEW2_DOUBLE_VERSION";
// Passed to read_line as the time limit for the harness's first line. open_channel holds
// channel_mutex_ through that wait, so a report() or send_reply() from another thread blocks until
// it ends.
constexpr auto kConfigureWait = std::chrono::seconds(30);

std::string executable_path() {
    // Room for the longest extended-length Windows path. The call returns the length without the
    // terminator, so the resize trims the padding; a failed call returns 0 and yields an empty
    // string.
    std::wstring buffer(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return to_utf8(buffer);
}

}  // namespace

// Never destroyed: at process exit its members would call into DLLs already detached.
Runtime& Runtime::get() {
    // The constructor reads the version and failure variables, so changing them after the first
    // get() has no effect. The port variable is read later, in open_channel.
    static Runtime* instance = new Runtime();
    return *instance;
}

Runtime::Runtime() {
    const char* version = std::getenv(kVersionVariable);
    version_ = version ? version : "131.0.2903.40";
    if (const char* failures = std::getenv(kFailVariable)) {
        std::string list = failures;
        std::size_t start = 0;
        // For "A=0x80070057,B=-1" the first comma is at 12, so the item is the first 12 characters
        // and start becomes 13; the second find gives npos and the loop ends after B. Items
        // without "=" are skipped, and a repeated name keeps its last value.
        while (start < list.size()) {
            std::size_t comma = list.find(',', start);
            std::string item =
                list.substr(start, comma == std::string::npos ? comma : comma - start);
            if (auto equals = item.find('='); equals != std::string::npos) {
                // Base 0 takes decimal and 0x forms. The 64-bit parse matters: a Windows long has
                // 32 bits, so strtol would clamp 0x80070057 to 0x7FFFFFFF before the cast.
                auto code = std::strtoll(item.c_str() + equals + 1, nullptr, 0);
                failures_[item.substr(0, equals)] = static_cast<HRESULT>(code);
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
}

void Runtime::open_channel() {
    std::lock_guard lock(channel_mutex_);
    if (channel_ || channel_tried_) return;
    // Set before the port is looked at, so a missing port or a refused connection is not tried
    // again at each exported call. close_channel clears it.
    channel_tried_ = true;
    const char* port = std::getenv(kPortVariable);
    if (!port || !*port) return;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    channel_ = Channel::connect(static_cast<unsigned short>(std::strtoul(port, nullptr, 10)));
    if (!channel_) {
        // Balances the WSAStartup above; for a channel that did open, close_channel does this.
        WSACleanup();
        return;
    }
    // Sent on the channel directly because report() would lock channel_mutex_, which this thread
    // already holds and which is not recursive.
    channel_->send(Json{
        {"event", "hello"},
        {"pid", GetCurrentProcessId()},
        {"exe", executable_path()},
        {"version",
         version_}}.dump());
    // The harness answers with its configuration before the shell goes on, so that rules for
    // the first navigation are in place.
    if (auto line = channel_->read_line(kConfigureWait)) {
        // With exceptions off, malformed text gives a discarded value, which is not an object and
        // so takes the else branch.
        Json command = Json::parse(*line, nullptr, false);
        if (command.is_object() && command.value("cmd", "") == "configure") {
            configure(command);
        } else {
            std::lock_guard early(early_mutex_);
            early_lines_.push_back(*line);
        }
    }
    // Started after the read above, so that the first line goes to read_line and not to on_line.
    channel_->start_reader([this](std::optional<std::string> line) { on_line(std::move(line)); });
}

// Called with channel_mutex_ held, hence the direct sends. A bad rule ends the loop with an error
// reply: rules stored before it stay, while engine_ and superseded_late_ keep their earlier
// values.
void Runtime::configure(const Json& command) {
    try {
        for (const auto& rule : command.value("addresses", Json::array())) {
            AddressRule parsed;
            parsed.redirects = rule.value("redirects", std::vector<std::string>{});
            if (rule.contains("fail")) {
                parsed.fail = web_error_status(rule.at("fail"));
                if (!parsed.fail) throw std::invalid_argument("unknown web error status");
            }
            if (rule.contains("certificateError"))
                parsed.certificate_error = rule.at("certificateError");
            address_rules_[rule.at("uri").get<std::string>()] = parsed;
        }
        engine_ = command.value("engine", false);
        superseded_late_ = command.value("supersededCompletion", "") == "late";
        channel_->send(Json{{"reply", command.value("id", 0)}}.dump());
    } catch (const std::exception& error) {
        channel_->send(Json{{"reply", command.value("id", 0)}, {"error", error.what()}}.dump());
    }
}

void Runtime::on_line(std::optional<std::string> line) {
    if (!line) return;  // the harness closed its end
    // Testing dispatcher_ and appending must be one step against bind_ui_thread; otherwise a line
    // could land in early_lines_ just after that list was drained.
    std::lock_guard early(early_mutex_);
    if (!dispatcher_) {
        early_lines_.push_back(std::move(*line));
        return;
    }
    dispatcher_->post([text = std::move(*line)] { run_command(text); });
}

void Runtime::bind_ui_thread() {
    std::lock_guard early(early_mutex_);
    // The first caller wins; later calls, from whatever thread, change nothing.
    if (dispatcher_) return;
    dispatcher_ = std::make_unique<Dispatcher>(module_);
    // Posted with early_mutex_ still held, so a line arriving meanwhile in on_line queues behind
    // the earlier ones.
    for (auto& line : std::exchange(early_lines_, {})) {
        dispatcher_->post([text = std::move(line)] { run_command(text); });
    }
}

bool Runtime::on_ui_thread() const { return dispatcher_ && dispatcher_->on_thread(); }

// Before bind_ui_thread has run there is no UI thread, and every caller gets RPC_E_WRONG_THREAD.
HRESULT Runtime::check_thread() const { return on_ui_thread() ? S_OK : RPC_E_WRONG_THREAD; }

void Runtime::post(std::function<void()> task) {
    // Without a dispatcher the task is dropped and not kept for later.
    if (dispatcher_) dispatcher_->post(std::move(task));
}

void Runtime::report(std::string_view kind, Json fields) {
    std::lock_guard lock(channel_mutex_);
    if (!channel_) return;
    Json event = {{"event", kind}};
    event.update(fields);
    // The replace handler turns invalid UTF-8 into U+FFFD where dump would otherwise throw; an
    // indent of -1 keeps the message on one line.
    channel_->send(event.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Runtime::send_reply(std::int64_t id, Json fields) {
    std::lock_guard lock(channel_mutex_);
    if (!channel_) return;
    Json reply = {{"reply", id}};
    reply.update(fields);
    channel_->send(reply.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<HRESULT> Runtime::planned_failure(std::string_view call) const {
    auto found = failures_.find(call);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

std::string Runtime::browser_version() const { return version_; }

const AddressRule* Runtime::address_rule(const std::string& uri) const {
    // The match is on the exact string, so a differing trailing slash finds no rule. The returned
    // pointer refers to the map's own entry, which set_address_rule can overwrite.
    auto found = address_rules_.find(uri);
    return found == address_rules_.end() ? nullptr : &found->second;
}

void Runtime::set_address_rule(const std::string& uri, AddressRule rule) {
    address_rules_[uri] = std::move(rule);
}

void Runtime::object_created() { ++live_objects_; }

void Runtime::object_destroyed() {
    if (--live_objects_ > 0 || detaching_) return;
    // The shell let go of everything: the session ends here, not in DllMain, where the reader
    // thread could not be joined. A later exported call opens a new one.
    report("released");
    close_channel();
}

void Runtime::close_channel() {
    std::unique_ptr<Channel> closing;
    {
        std::lock_guard lock(channel_mutex_);
        // Taken out under the lock but closed after it is released: a report() from another thread
        // then finds no channel and returns at once, not waiting for the reader to be joined.
        closing = std::move(channel_);
        channel_tried_ = false;
    }
    if (!closing) return;
    closing->close();
    closing.reset();
    if (!detaching_) WSACleanup();  // not from DllMain
}

void Runtime::add_controller(Controller* controller) { controllers_.push_back(controller); }

void Runtime::remove_controller(Controller* controller) { std::erase(controllers_, controller); }

void Runtime::detach() {
    // Set first, so that objects released from here on do not close the channel through
    // object_destroyed, and close_channel leaves out WSACleanup. Both reports below need the
    // channel still open.
    detaching_ = true;
    EventTable::report_never_released();
    // Tasks still queued hold objects too, so the count is for information only.
    report("detached", {{"objectsAlive", live_objects_}});
    // The process is ending: the reader thread is gone already, so the join returns at once.
    close_channel();
}

}  // namespace quarnel::webview2_double
