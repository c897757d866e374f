#pragma once
// Page-to-native calls of one window, from the engine's message to the command and back.
//
// The backend hands over each message as the engine delivered it: the raw call text
// (host/page_call.hpp), the calling document's URL as the engine reports it (never what the
// message claims), the generation of the document that sent it, and how to carry a reply text
// back. The channel reads the call and passes it to BackendEvents::on_page_call, where the
// access check runs before any command. The call's reply goes back only to the document that
// made it: once another document has replaced it, the reply is dropped.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/backend.hpp"
#include "host/core/ui_queue.hpp"

namespace quarnel::host::core {

// Carries one reply text (host/page_call.hpp's page_call_reply) to the page. Called on the UI
// thread only, while the generation the message came from is still current. It may be
// destroyed on any thread: what it holds of the engine must be released on the UI thread.
using SendReply = std::function<void(std::string reply)>;

struct PageMessage {
    std::string_view text;
    std::string page_url;
    PageGeneration generation = 0;
    SendReply send;
};

enum class Received {
    Dispatched,  // handed to on_page_call with a responder
    Malformed,   // not a call: rejected under its id (0 when not even that could be read)
    Stale,       // from a document already replaced: dropped unanswered, nothing ran
};

class PageChannel {
  public:
    // `events` and `queue` outlive the channel's use; `queue` is the window's.
    PageChannel(std::string window_label, std::shared_ptr<UiQueue> queue, BackendEvents& events);

    // UI thread. Replies settled on the UI thread while their document is current go out at
    // once; from other threads they go through the queue.
    Received receive(PageMessage message);

  private:
    std::string window_label_;
    std::shared_ptr<UiQueue> queue_;
    BackendEvents& events_;
};

}  // namespace quarnel::host::core
