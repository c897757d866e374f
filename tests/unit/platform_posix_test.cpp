// Platform services checked with POSIX means.
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_reaper.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_launch.hpp"
#include "platform/temp_dir.hpp"
#include "platform/thread.hpp"
#include "scoped_env_posix.hpp"

// Checks platform services against what the system itself reports: a thread's attributes read from
// inside it, folders chosen by environment variables and real directories, and child processes
// collected with waitpid. The folder tests set variables through ScopedEnv and ask for the folder
// while that object is alive. Environment and child processes belong to the whole process, so each
// test has to leave both as it found them. This first test also relies on the call returning only
// after the body has finished, because it reads the captured locals right away.
TEST(SizedThread, RunsTheBodyOnANamedThreadWithTheRequestedStackAndWaits) {
    std::size_t stack = 0;
    // Linux thread names hold at most 15 characters and a NUL, and "app-description" is exactly
    // 15; a longer name wouldn't fit.
    char name[32] = {};
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    auto ran = quarnel::platform::run_on_sized_thread("app-description", 8 * 1024 * 1024, [&] {
        pthread_attr_t attr;
        // This GNU call fills attr with the running thread's real values, and attr must be
        // destroyed afterwards to free what it holds.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        other_thread = !pthread_equal(pthread_self(), caller);
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_STREQ(name, "app-description");
}

TEST(SizedThread, AStackTheSystemRefusesIsAnErrorWithItsText) {
    // One byte is below the smallest stack a POSIX thread may have, so the request is refused.
    auto ran = quarnel::platform::run_on_sized_thread("x", 1, [] {});
    ASSERT_FALSE(ran);
    // Only the marker before the error number is checked, as the wording comes from the system.
    EXPECT_NE(ran.error().find("(os error "), std::string::npos);
}

using quarnel::testing::ScopedEnv;

TEST(TempDir, IsTmpdirWhenSetAndNotEmptyElseTmp) {
    struct Case {
        const char* tmpdir;
        const char* expected;
    };
    // An empty variable counts as unset. The first row expects the value back exactly as given,
    // and the test doesn't create that folder.
    for (const Case c :
         {Case{"/var/scratch", "/var/scratch"}, Case{"", "/tmp"}, Case{nullptr, "/tmp"}}) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        ScopedEnv env("TMPDIR", c.tmpdir);
        auto dir = quarnel::platform::temp_dir();
        ASSERT_TRUE(dir);
        EXPECT_EQ(dir->string(), c.expected);
    }
}

// The update installer's folder: the session's private runtime folder, never one another user
// could have made or can enter; else the cache folder.
TEST(PrivateRuntimeDir, IsXdgRuntimeDirOnlyWhenItIsThisUsersPrivateFolder) {
    namespace fs = std::filesystem;
    auto temp = quarnel::platform::temp_dir();
    ASSERT_TRUE(temp);
    // The process id keeps test runs going on at the same time out of each other's folders;
    // anything left under the same name is cleared first.
    fs::path root = *temp / ("quarnel-runtime-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path runtime = root / "runtime";
    const fs::path cache = root / "cache";
    struct Case {
        const char* name;
        // Called in the loop and not when the table is built, so each row prepares the disk just
        // before its own check.
        std::function<void()> make;
        std::optional<std::string> variable;  // nullopt: unset
        fs::path expected;
        bool needs_root = false;  // to make a folder of another user
    };
    // Only a real folder, named by an absolute path and open to its owner alone, is accepted; each
    // later row breaks one of these conditions and expects the cache folder. A single extra
    // permission bit is enough to refuse it, and so is a link, even if its target would pass.
    const Case cases[] = {
        {"private",
         [&] {
             fs::create_directory(runtime);
             // Permissions are set explicitly because a new folder's mode depends on the umask,
             // which may let others in.
             fs::permissions(runtime, fs::perms::owner_all);
         },
         runtime.string(), runtime},
        {"unset", [] {}, std::nullopt, cache},
        {"missing", [] {}, runtime.string(), cache},
        {"relative",
         [&] {
             fs::create_directory(runtime);
             fs::permissions(runtime, fs::perms::owner_all);
         },
         "runtime", cache},
        {"others may enter",
         [&] {
             fs::create_directory(runtime);
             fs::permissions(runtime, fs::perms::owner_all | fs::perms::others_exec);
         },
         runtime.string(), cache},
        {"group may read",
         [&] {
             fs::create_directory(runtime);
             fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_read);
         },
         runtime.string(), cache},
        {"a link to a private folder",
         [&] {
             fs::create_directory(root / "real");
             fs::permissions(root / "real", fs::perms::owner_all);
             fs::create_directory_symlink(root / "real", runtime);
         },
         runtime.string(), cache},
        {"a file", [&] { std::ofstream(runtime) << "x"; }, runtime.string(), cache},
        {"another user's",
         [&] {
             fs::create_directory(runtime);
             fs::permissions(runtime, fs::perms::owner_all);
             // Changing the owner needs root, hence the needs_root flag on this row. An ASSERT in
             // a lambda leaves only the lambda, not the test.
             ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
         },
         runtime.string(), cache, true},
    };
    // Stays set for the whole loop, since every refused row falls back to it.
    ScopedEnv cache_env("XDG_CACHE_HOME", cache.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        // The row before may have left a folder, a file or a link here. Removing a link doesn't
        // touch its target, so "real" is removed separately.
        fs::remove_all(runtime);
        fs::remove_all(root / "real");
        c.make();
        ScopedEnv env("XDG_RUNTIME_DIR", c.variable ? c.variable->c_str() : nullptr);
        auto dir = quarnel::platform::private_runtime_dir();
        ASSERT_TRUE(dir);
        EXPECT_EQ(*dir, c.expected);
    }
    fs::remove_all(root);
}

TEST(RoamingAppData, IsAnAbsoluteXdgConfigHomeElseDotConfigInHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    // A relative XDG_CONFIG_HOME is ignored, not resolved against the current folder, and gives
    // the same result as an unset one.
    const Case cases[] = {
        {"/srv/config", "/home/u", "/srv/config"},
        {"relative/config", "/home/u", "/home/u/.config"},
        {nullptr, "/home/u", "/home/u/.config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto dir = quarnel::platform::roaming_app_data_dir();
        ASSERT_EQ(dir.has_value(), c.expected.has_value());
        if (dir) {
            EXPECT_EQ(dir->string(), *c.expected);
        }
    }
}

// A started program is waited for by the app's reaper, and only the programs it was given: a
// child someone else started (the web engine's helpers) stays theirs to wait for.
TEST(ChildReaper, WaitsForItsOwnChildrenOnlyAndStopsWhenItGoes) {
    pid_t other = 0;
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    // Spawned directly and never handed to the reaper, so its exit status must still be there at
    // the end.
    ASSERT_EQ(::posix_spawn(&other, program, nullptr, nullptr, argv, environ), 0);
    {
        quarnel::platform::ChildReaper children;
        ASSERT_TRUE(quarnel::platform::start_process("/bin/true", "x", children));
        ASSERT_TRUE(quarnel::platform::start_process("/bin/false", "x", children));
        // Polls for up to 500 times 20 ms, about 10 seconds, and stops as soon as both are
        // collected. /bin/false shows that a failing exit code is collected too.
        for (int i = 0; i < 500 && children.waiting() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(children.waiting(), 0u);
        // One still running when the reaper goes: it is left to the system, and the reaper's
        // thread ends at once instead of waiting for it.
        ASSERT_TRUE(quarnel::platform::start_process("/bin/sleep", "1", children));
        EXPECT_EQ(children.waiting(), 1u);
    }
    int status = -1;
    // Had the reaper waited for any child rather than its own, this status would be gone and
    // waitpid would return -1.
    EXPECT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
}
