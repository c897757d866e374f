// The window's UI-thread queue: order, the page generation, and nothing running on a window
// that a task closed.
#include "host/core/ui_queue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using quarnel::host::core::PageGeneration;
using quarnel::host::core::UiQueue;

struct Recorder {
    std::vector<std::string> ran;
    UiQueue::Task note(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST(UiQueue, RunsInOrderAndDropsWhatWasMeantForAReplacedPage) {
    Recorder record;
    auto queue = UiQueue::create([] {});
    const PageGeneration first = queue->generation();
    queue->push(record.note("any page, before"));
    queue->push_for(first, record.note("first page"));
    const PageGeneration second = queue->begin_page();
    EXPECT_NE(first, second);
    EXPECT_EQ(queue->generation(), second);
    queue->push_for(second, record.note("second page"));
    queue->push_for(first, record.note("first page, late"));
    queue->push(record.note("any page, after"));
    queue->run();
    EXPECT_EQ(record.ran,
              (std::vector<std::string>{"any page, before", "second page", "any page, after"}));

    // A page replaced while its task waits loses the task even though it was current when
    // the task was pushed.
    queue->push_for(queue->generation(), record.note("replaced before its turn"));
    queue->begin_page();
    queue->run();
    EXPECT_EQ(record.ran.size(), 3u);
}

TEST(UiQueue, WakesOncePerBatchAndAgainForWhatArrivesWhileRunning) {
    int wakes = 0;
    Recorder record;
    auto queue = UiQueue::create([&] { ++wakes; });
    queue->push(record.note("a"));
    queue->push(record.note("b"));
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(record.ran.empty());  // never inline

    // A task that pushes: its task waits for the next wake instead of prolonging this run.
    queue->push([&] { queue->push(record.note("pushed by c")); });
    queue->run();
    EXPECT_EQ(record.ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(wakes, 2);
    queue->run();
    EXPECT_EQ(record.ran, (std::vector<std::string>{"a", "b", "pushed by c"}));
    queue->run();  // a spurious wake finds nothing
    EXPECT_EQ(record.ran.size(), 3u);
}

// The window a task may destroy: a pop-up menu's nested loop lets the person close it.
struct FakeWindow {
    std::shared_ptr<UiQueue> queue;
    bool destroyed = false;
    std::vector<std::string> ran;
    UiQueue::Task on_window(std::string name) {
        return [this, name] { ran.push_back(destroyed ? name + " on a destroyed window" : name); };
    }
    void destroy() {
        queue->close();
        destroyed = true;
    }
};

TEST(UiQueue, RunsOneTaskAtATimeAndNothingAfterATaskClosedIt) {
    struct Case {
        const char* what;
        bool nested_loop;  // the closing task runs the queue from a nested loop first
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"closed by a task", false, {"before"}},
        {"closed while a menu's nested loop runs", true, {"before", "queued earlier"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow window;
        window.queue = UiQueue::create([] {});
        window.queue->push(window.on_window("before"));
        window.queue->push([&window, nested = c.nested_loop] {
            if (nested) {
                window.queue->run();  // the menu's loop dispatches the wake
                window.queue->push(window.on_window("queued while the menu is open"));
            }
            window.destroy();
        });
        window.queue->push(window.on_window("queued earlier"));
        window.queue->run();
        EXPECT_EQ(window.ran, c.expected);
        EXPECT_FALSE(window.queue->push(window.on_window("pushed after close")));
        window.queue->run();
        EXPECT_EQ(window.ran, c.expected);
    }
}

TEST(UiQueue, OutlivesItsOwnerDroppedByATask) {
    auto owner = std::make_unique<FakeWindow>();
    owner->queue = UiQueue::create([] {});
    bool later_ran = false;
    owner->queue->push([&owner] {
        owner->destroy();
        owner.reset();  // the last reference to the queue but the running one
    });
    owner->queue->push([&later_ran] { later_ran = true; });
    UiQueue& queue = *owner->queue;
    queue.run();
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(later_ran);
}

TEST(UiQueue, CloseDestroysDroppedTasksOutsideItsLock) {
    auto queue = UiQueue::create([] {});
    // A dropped task whose destructor pushes, as a dropped reply's unanswered responder does.
    struct PushesWhenDropped {
        std::shared_ptr<UiQueue> queue;
        std::shared_ptr<bool> refused;
        ~PushesWhenDropped() {
            if (queue) *refused = !queue->push([] {});
        }
    };
    auto refused = std::make_shared<bool>(false);
    auto holder = std::make_shared<PushesWhenDropped>(PushesWhenDropped{queue, refused});
    queue->push([holder] {});
    holder.reset();
    queue->close();
    EXPECT_TRUE(*refused);
    EXPECT_TRUE(queue->closed());
}

TEST(UiQueue, ATaskThatThrowsDoesNotStopTheNext) {
    Recorder record;
    auto queue = UiQueue::create([] {});
    queue->push([] { throw std::runtime_error("a failing task"); });
    queue->push(record.note("next"));
    queue->run();
    EXPECT_EQ(record.ran, (std::vector<std::string>{"next"}));
}

TEST(UiQueue, KeepsEachThreadsOrderAndKnowsItsOwnThread) {
    constexpr int kThreads = 4;
    constexpr int kTasks = 500;
    std::map<int, std::vector<int>> seen;
    auto queue = UiQueue::create([] {});
    EXPECT_TRUE(queue->on_ui_thread());
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                EXPECT_FALSE(queue->on_ui_thread());
                for (int i = 0; i < kTasks; ++i)
                    queue->push([&seen, t, i] { seen[t].push_back(i); });
            });
        }
    }
    queue->run();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [thread, order] : seen) {
        ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks)) << thread;
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

}  // namespace
