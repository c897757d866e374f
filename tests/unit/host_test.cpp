/*
 * Pins three rules of the host layer, each with objects of its own: a call gets exactly one
 * answer, a type has at most one managed value, and a page's commands are admitted by the origin
 * of its URL.
 */
#include <gtest/gtest.h>

#include "host/access.hpp"
#include "host/builder.hpp"
#include "host/invoke.hpp"
#include "host/state.hpp"

using quarnel::host::LocalPagesOnly;
using quarnel::host::Responder;

TEST(Responder, SettlesOnceAndRejectsACallNobodyAnswered) {
    std::vector<std::pair<bool, std::string>> settled;
    {
        Responder responder(
            [&](bool ok, std::string text) { settled.emplace_back(ok, std::move(text)); }, "cmd");
        // Copies share one settled state, so the copy's answer also settles the original, and the
        // later reject is dropped without reaching the callback.
        Responder copy = responder;
        copy.resolve("first");
        responder.reject("second");
        EXPECT_TRUE(responder.settled());
    }
    {
        // Nobody answers this one, so its destruction runs the callback; settled therefore has to
        // outlive both scopes.
        Responder forgotten(
            [&](bool ok, std::string text) { settled.emplace_back(ok, std::move(text)); }, "cmd");
    }
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0], std::pair(true, std::string("first")));
    EXPECT_EQ(settled[1], std::pair(false, std::string("Command cmd was not answered")));
}

TEST(ManagedState, OneValuePerType) {
    quarnel::host::StateStore store;
    EXPECT_EQ(store.try_get<int>(), nullptr);
    EXPECT_TRUE(store.manage(5));
    // A second int is refused by the return value and leaves 5 in place; the builder reports the
    // same kind of duplicate by throwing.
    EXPECT_FALSE(store.manage(6));
    EXPECT_EQ(*store.try_get<int>(), 5);
    quarnel::host::Builder builder;
    builder.manage(std::string("a"));
    EXPECT_THROW(builder.manage(std::string("b")), std::logic_error);
}

TEST(LocalPagesOnly, AdmitsTheFrontendOriginOnAnyPathAndRefusesTheRest) {
    LocalPagesOnly policy(*quarnel::url::parse("https://app.quarnel.example/"));
    struct Case {
        std::string page;
        bool admitted;
    };
    // An explicit port 443 and an upper-case host still name the same origin; another scheme, port
    // or subdomain does not.
    const Case cases[] = {
        {"https://app.quarnel.example/", true},
        {"https://app.quarnel.example:443/deals?id=4#notes", true},
        {"https://APP.quarnel.example/x", true},
        {"http://app.quarnel.example/", false},
        {"https://app.quarnel.example:8443/", false},
        {"https://beta.quarnel.example/", false},
        {"https://eu.app.quarnel.example/", false},
        {"http://localhost:3000/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::optional<quarnel::url::Url> page;
        // Text that doesn't parse leaves page empty, and a call without a page URL must be refused
        // too.
        if (auto parsed = quarnel::url::parse(c.page)) page = *parsed;
        auto refusal = policy.check_page_call("get_version_info", "main", page);
        EXPECT_EQ(!refusal.has_value(), c.admitted) << c.page;
        if (refusal) {
            EXPECT_EQ(*refusal, "Command get_version_info not allowed by ACL");
        }
    }
}
