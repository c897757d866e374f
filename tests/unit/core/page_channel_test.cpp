// Page calls through the window core: from the engine's message to on_page_call, and the
// reply back to the document that made the call and to no other.
#include "host/core/page_channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/page_call.hpp"

namespace {

using namespace quarnel::host;
using core::PageChannel;
using core::PageMessage;
using core::Received;
using core::UiQueue;

// Feeds a PageChannel hand-made page messages and checks both directions: the calls that reach
// on_page_call and the replies that reach the send callback. Channel and tests share one UiQueue,
// so a test replaces the page with begin_page() and lets replies from another thread through with
// run(). The recorded calls hold their responders, so moving, copying or clearing them decides
// whether a call is still open or has been dropped unanswered.
struct RecordingEvents final : BackendEvents {
    std::vector<Invoke> calls;
    void on_page_call(Invoke call) override { calls.push_back(std::move(call)); }
    void on_window_event(Window&, const WindowEvent&) override {}
};

class PageChannelTest : public ::testing::Test {
  protected:
    // The wake callback does nothing, so queued replies stay put until a test calls run(). That
    // makes the moment before the queue runs observable. The queue and the events come before the
    // channel because its initialiser uses both.
    std::shared_ptr<UiQueue> queue_ = UiQueue::create([] {});
    RecordingEvents events_;
    PageChannel channel_{"main", queue_, events_};
    std::vector<std::string> sent_;

    Received receive(std::string_view text, std::string page_url = "https://app.example/") {
        return receive_from(queue_->generation(), text, std::move(page_url));
    }
    // Takes the generation as an argument so that a test can deliver a message on behalf of a page
    // that has since been replaced; receive() stamps the current one.
    Received receive_from(core::PageGeneration generation, std::string_view text,
                          std::string page_url = "https://app.example/") {
        return channel_.receive(
            PageMessage{.text = text,
                        .page_url = std::move(page_url),
                        .generation = generation,
                        .send = [this](std::string reply) { sent_.push_back(std::move(reply)); }});
    }
};

TEST_F(PageChannelTest, HandsTheCallOverWithTheAddressTheEngineReported) {
    EXPECT_EQ(
        receive(R"(41 {"cmd":"host:app.version","args":{"a":1}})", "https://app.example/deals?x=1"),
        Received::Dispatched);
    ASSERT_EQ(events_.calls.size(), 1u);
    const Invoke& call = events_.calls[0];
    EXPECT_EQ(call.command, "host:app.version");
    EXPECT_EQ(std::get<nlohmann::json>(call.payload), nlohmann::json({{"a", 1}}));
    EXPECT_EQ(call.window_label, "main");
    EXPECT_EQ(call.page_url, "https://app.example/deals?x=1");

    // The argument is JSON text, so the string result carries its own quotes. The id 41, read from
    // the front of the message, returns in the reply. The answer comes on the UI thread for the
    // current page, so no run() is needed before looking at sent_.
    call.responder.resolve(R"("0.2.16")");
    EXPECT_EQ(sent_, (std::vector<std::string>{page_call_reply(41, true, R"("0.2.16")")}));
}

TEST_F(PageChannelTest, RejectsWhatIsNotACallUnderItsId) {
    // In order: a body that isn't JSON, an array where an object belongs, an object without cmd, a
    // byte value one above 255, and a message without an id.
    const std::vector<std::string> messages{"7 not json", "8 [1,2]", "9 {\"args\":{}}",
                                            "10 {\"cmd\":\"x\",\"bytes\":[256]}", "no id at all"};
    for (const auto& message : messages) {
        SCOPED_TRACE(message);
        sent_.clear();
        // The expected id and text come from the parser's own error, so this pins that the channel
        // passes them on, whatever the wording is.
        auto expected = read_page_call(message);
        ASSERT_FALSE(expected);
        EXPECT_EQ(receive(message), Received::Malformed);
        EXPECT_EQ(sent_, (std::vector<std::string>{
                             page_call_reply(expected.error().id, false, expected.error().text)}));
    }
    EXPECT_TRUE(events_.calls.empty());
}

TEST_F(PageChannelTest, RefusesCallsFromADocumentAlreadyReplaced) {
    const auto old_page = queue_->generation();
    queue_->begin_page();
    // The second message is malformed, yet it must give Stale as well: the generation outranks the
    // text, and not even a rejection is sent to the old page.
    for (std::string_view message : {R"(1 {"cmd":"set_channel","args":{}})", "2 broken"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(receive_from(old_page, message), Received::Stale);
    }
    queue_->run();
    EXPECT_TRUE(events_.calls.empty());
    EXPECT_TRUE(sent_.empty());
}

// Where the answer comes from and whether the page was replaced on the way; a reply reaches
// only the document that asked.
TEST_F(PageChannelTest, AnswersOnlyTheDocumentThatAsked) {
    enum class From { UiThread, Worker };
    enum class Replaced { Never, BeforeSettling, AfterSettling };
    struct Case {
        const char* what;
        From from;
        Replaced replaced;
        bool sent_before_run;
        bool sent_after_run;
    };
    const std::vector<Case> cases{
        {"UI thread, same page: at once", From::UiThread, Replaced::Never, true, true},
        {"UI thread, page replaced", From::UiThread, Replaced::BeforeSettling, false, false},
        {"worker, same page: through the queue", From::Worker, Replaced::Never, false, true},
        {"worker, page replaced first", From::Worker, Replaced::BeforeSettling, false, false},
        {"worker, page replaced while queued", From::Worker, Replaced::AfterSettling, false, false},
    };
    std::int64_t id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sent_.clear();
        events_.calls.clear();
        ++id;
        ASSERT_EQ(receive(std::to_string(id) + R"( {"cmd":"host:window.title"})"),
                  Received::Dispatched);
        // The responder is moved out before the calls are cleared, since dropping the last one
        // would reject the call. The optional lets the test destroy it at a chosen point, after
        // the answer; the expected single reply shows that this adds no rejection.
        std::optional<Responder> responder(std::move(events_.calls[0].responder));
        events_.calls.clear();
        if (c.replaced == Replaced::BeforeSettling) queue_->begin_page();
        if (c.from == From::UiThread) {
            responder->resolve("\"Quarnel\"");
        } else {
            // Joined at once, so the answer has been given before the next line and only the
            // thread it came from differs from the other branch.
            std::jthread([&] { responder->resolve("\"Quarnel\""); }).join();
        }
        responder.reset();
        if (c.replaced == Replaced::AfterSettling) queue_->begin_page();
        EXPECT_EQ(!sent_.empty(), c.sent_before_run);
        queue_->run();
        const std::vector<std::string> answered{page_call_reply(id, true, "\"Quarnel\"")};
        EXPECT_EQ(sent_, c.sent_after_run ? answered : std::vector<std::string>{});
    }
}

TEST_F(PageChannelTest, ACallNobodyAnswersIsRejectedAndAClosedWindowGetsNothing) {
    ASSERT_EQ(receive(R"(5 {"cmd":"host:nothing"})"), Received::Dispatched);
    events_.calls.clear();  // the last responder goes unanswered
    EXPECT_EQ(sent_, (std::vector<std::string>{
                         page_call_reply(5, false, "Command host:nothing was not answered")}));

    sent_.clear();
    ASSERT_EQ(receive(R"(6 {"cmd":"host:later"})"), Received::Dispatched);
    // A copy this time: it keeps the call open when the recorded one is cleared, so no rejection
    // is sent before the queue closes.
    Responder responder = events_.calls[0].responder;
    events_.calls.clear();
    queue_->close();
    responder.resolve("too late");
    std::jthread([&] { responder.resolve("too late"); }).join();
    queue_->run();
    EXPECT_TRUE(sent_.empty());
}

}  // namespace
