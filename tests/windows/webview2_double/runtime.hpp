#pragma once
// What the double keeps process-wide: the harness channel, the UI thread's queue, the faults
// and address rules a test chose, and the live controllers the harness's commands act on.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher.hpp"

namespace quarnel::webview2_double {

using Json = nlohmann::json;

class Channel;
class Controller;

// What a test asked for one address: redirects before it commits, or a failure instead.
struct AddressRule {
    std::vector<std::string> redirects;
    std::optional<int> fail;  // a COREWEBVIEW2_WEB_ERROR_STATUS
    // The server's certificate is refused: {"status", "pem", "chain", "subject", "issuer"}.
    std::optional<Json> certificate_error;
};

class Runtime {
  public:
    static Runtime& get();

    void set_module(HINSTANCE module) { module_ = module; }
    HINSTANCE module() const { return module_; }

    // At every exported call: connects when QUARNEL_WEBVIEW2_DOUBLE names a port and no
    // channel is open, says hello and takes the harness's configuration.
    void open_channel();
    // The thread that creates an environment becomes the UI thread.
    void bind_ui_thread();
    bool on_ui_thread() const;
    // S_OK on the UI thread, RPC_E_WRONG_THREAD elsewhere.
    HRESULT check_thread() const;
    void post(std::function<void()> task);

    // {"event": kind, ...fields}; dropped without a channel.
    void report(std::string_view kind, Json fields = Json::object());
    void send_reply(std::int64_t id, Json fields);

    // QUARNEL_WEBVIEW2_DOUBLE_FAIL: "<call>=<HRESULT>[,...]".
    std::optional<HRESULT> planned_failure(std::string_view call) const;
    std::string browser_version() const;

    const AddressRule* address_rule(const std::string& uri) const;
    void set_address_rule(const std::string& uri, AddressRule rule);
    // A browser engine behind the harness decides every navigation of the host: each one waits
    // after NavigationStarting until the harness releases it with the engine's outcome.
    bool engine() const { return engine_; }
    // "supersededCompletion": "late": a superseded navigation's NavigationCompleted comes after
    // the next one's NavigationStarting (default: before it).
    bool superseded_completes_late() const { return superseded_late_; }

    // Every COM object of the double counts; when the shell has released them all, the
    // channel closes (its reader is joined) with a "released" report.
    void object_created();
    void object_destroyed();

    void add_controller(Controller* controller);
    void remove_controller(Controller* controller);
    const std::vector<Controller*>& controllers() const { return controllers_; }
    int next_view_number() { return ++views_made_; }

    // DLL_PROCESS_DETACH: what the shell never released is reported, the channel closes.
    void detach();

  private:
    Runtime();
    void on_line(std::optional<std::string> line);
    void close_channel();
    void configure(const Json& command);

    HINSTANCE module_ = nullptr;
    std::map<std::string, HRESULT, std::less<>> failures_;
    std::string version_;

    std::mutex channel_mutex_;
    std::unique_ptr<Channel> channel_;
    bool channel_tried_ = false;

    std::unique_ptr<Dispatcher> dispatcher_;
    std::mutex early_mutex_;
    std::vector<std::string> early_lines_;  // arrived before there was a UI thread

    std::map<std::string, AddressRule> address_rules_;
    bool engine_ = false;
    bool superseded_late_ = false;
    std::vector<Controller*> controllers_;
    int views_made_ = 0;
    long live_objects_ = 0;
    bool detaching_ = false;
};

}  // namespace quarnel::webview2_double
