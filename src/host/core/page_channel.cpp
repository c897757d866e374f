#include "host/core/page_channel.hpp"

#include <cstdint>
#include <utility>

#include "host/page_call.hpp"

namespace quarnel::host::core {

namespace {

// A reply for one document: sent now when that is possible, else queued for that document.
void deliver(const std::shared_ptr<UiQueue>& queue, PageGeneration generation, SendReply send,
             std::string reply) {
    if (!send) return;
    if (queue->on_ui_thread() && !queue->closed() && queue->generation() == generation) {
        send(std::move(reply));
        return;
    }
    queue->push_for(generation, [send = std::move(send), reply = std::move(reply)]() mutable {
        send(std::move(reply));
    });
}

}  // namespace

PageChannel::PageChannel(std::string window_label, std::shared_ptr<UiQueue> queue,
                         BackendEvents& events)
    : window_label_(std::move(window_label)), queue_(std::move(queue)), events_(events) {}

Received PageChannel::receive(PageMessage message) {
    // A document that is gone can neither be answered nor be the one whose rights decide.
    if (message.generation != queue_->generation()) return Received::Stale;

    auto call = read_page_call(message.text);
    if (!call) {
        deliver(queue_, message.generation, std::move(message.send),
                page_call_reply(call.error().id, false, call.error().text));
        return Received::Malformed;
    }

    // Copies of the responder may be dropped on any thread, long after: `send` leaves with the
    // one settlement (the responder settles once) rather than stay with the last copy.
    struct Route {
        std::shared_ptr<UiQueue> queue;
        PageGeneration generation;
        std::int64_t id;
        SendReply send;
    };
    auto route = std::make_shared<Route>();
    route->queue = queue_;
    route->generation = message.generation;
    route->id = call->id;
    route->send = std::move(message.send);
    Responder responder(
        [route](bool ok, std::string text) {
            deliver(route->queue, route->generation, std::move(route->send),
                    page_call_reply(route->id, ok, text));
        },
        call->command);
    events_.on_page_call(Invoke{.command = std::move(call->command),
                                .payload = std::move(call->payload),
                                .window_label = window_label_,
                                .page_url = std::move(message.page_url),
                                .responder = std::move(responder)});
    return Received::Dispatched;
}

}  // namespace quarnel::host::core
