// Hand-overs to the UI thread of the GTK backend: always queued, never run on the caller.
#include "host/gtk/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace {

using quarnel::host::gtk::run_on_main;

// Runs the default context on this (the UI) thread until `done` holds.
template <class Done>
void iterate_until(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
}

struct Probe {
    std::optional<std::thread::id>* destroyed_on;
    ~Probe() { *destroyed_on = std::this_thread::get_id(); }
};

}  // namespace

TEST(RunOnMain, QueuesFromAnyThreadAndRunsOnlyOnTheUiThread) {
    quarnel::host::gtk::mark_main_thread();
    const auto ui = std::this_thread::get_id();
    std::optional<std::thread::id> from_worker, from_ui;

    // No loop is running: the worker could acquire the default context, and must not
    // run the function itself.
    std::thread([&] { run_on_main([&] { from_worker = std::this_thread::get_id(); }); }).join();
    run_on_main([&] { from_ui = std::this_thread::get_id(); });
    EXPECT_FALSE(from_worker);
    EXPECT_FALSE(from_ui);

    iterate_until([&] { return from_worker && from_ui; });
    EXPECT_EQ(from_worker, ui);
    EXPECT_EQ(from_ui, ui);
}

TEST(RunOnMain, AnExceptionStaysInsideTheHandOver) {
    quarnel::host::gtk::mark_main_thread();
    bool later = false;
    run_on_main([] { throw std::runtime_error("trouble"); });
    run_on_main([&] { later = true; });
    iterate_until([&] { return later; });
    EXPECT_TRUE(later);
}

TEST(RunOnMain, AnObjectOwnedByTheUiThreadIsDestroyedThereWhoeverDropsItLast) {
    quarnel::host::gtk::mark_main_thread();
    const auto ui = std::this_thread::get_id();
    std::optional<std::thread::id> destroyed_on;
    auto owned = quarnel::host::gtk::owned_by_main_thread(new Probe{&destroyed_on});
    std::thread([last = std::move(owned)]() mutable { last.reset(); }).join();
    EXPECT_FALSE(destroyed_on);
    iterate_until([&] { return destroyed_on.has_value(); });
    EXPECT_EQ(destroyed_on, ui);
}
