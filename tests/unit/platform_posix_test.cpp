// Platform services checked with POSIX means.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/known_folders.hpp"
#include "platform/temp_dir.hpp"
#include "platform/thread.hpp"
#include "scoped_env_posix.hpp"

TEST(SizedThread, RunsTheBodyOnANamedThreadWithTheRequestedStackAndWaits) {
    std::size_t stack = 0;
    char name[32] = {};
    bool other_thread = false;
    const pthread_t caller = pthread_self();
    auto ran = quarnel::platform::run_on_sized_thread("app-description", 8 * 1024 * 1024, [&] {
        pthread_attr_t attr;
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
    auto ran = quarnel::platform::run_on_sized_thread("x", 1, [] {});
    ASSERT_FALSE(ran);
    EXPECT_NE(ran.error().find("(os error "), std::string::npos);
}

using quarnel::testing::ScopedEnv;

TEST(TempDir, IsTmpdirWhenSetAndNotEmptyElseTmp) {
    struct Case {
        const char* tmpdir;
        const char* expected;
    };
    for (const Case c :
         {Case{"/var/scratch", "/var/scratch"}, Case{"", "/tmp"}, Case{nullptr, "/tmp"}}) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        ScopedEnv env("TMPDIR", c.tmpdir);
        auto dir = quarnel::platform::temp_dir();
        ASSERT_TRUE(dir);
        EXPECT_EQ(dir->string(), c.expected);
    }
}

TEST(RoamingAppData, IsAnAbsoluteXdgConfigHomeElseDotConfigInHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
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
