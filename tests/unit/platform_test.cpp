#include <gtest/gtest.h>
#include <pthread.h>

#include "platform/thread.hpp"
#include "platform/utf8.hpp"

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

TEST(Utf8, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(quarnel::platform::is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    for (std::string bad :
         {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
        EXPECT_FALSE(quarnel::platform::is_valid_utf8(bad)) << bad.size();
    }
}
