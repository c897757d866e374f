/*
 * Checks which page may call which command, first on a policy built from example origins and then
 * on the one the application description carries. A decision rests on three inputs: the command
 * name, the label of the calling window and the page's parsed URL. Names starting with "host:"
 * need a grant in the policy's table, while plain names depend on the page being the local one.
 * The catalogue lists the permissions that exist, and its default sets must add up to the granted
 * table. The last tests send calls through the application core, where the access check comes
 * before the command lookup.
 */
#include "shell/access_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_config.hpp"
#include "host/commands/host_command.hpp"
#include "shell/access_policy_table.hpp"
#include "shell/app_description.hpp"
#include "test_app.hpp"

namespace {

using quarnel::shell::AccessOrigins;
using quarnel::shell::ShellAccessPolicy;
using quarnel::shell::access::WindowPattern;

// Turns a table row's URL into what the policy takes. Empty text becomes nullopt, the case of a
// page without a URL. A text that does not parse also gives nullopt but records a failure first,
// so a typing error in a table can't pass as a refused page. EXPECT is used because ASSERT can't
// return from a function that yields a value.
std::optional<quarnel::url::Url> page(const std::string& text) {
    if (text.empty()) return std::nullopt;
    auto parsed = quarnel::url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    if (!parsed) return std::nullopt;
    return *parsed;
}

// The frontend location and the production origin name the same site here, so a production page is
// also the local page. That is why plain command names are admitted from production and from no
// other origin in the tables below.
std::shared_ptr<const ShellAccessPolicy> example_policy() {
    auto policy = ShellAccessPolicy::build(AccessOrigins{
        .frontend_location = *quarnel::url::parse("https://app.quarnel.example/"),
        .production = "https://app.quarnel.example",
        .beta = "https://beta.quarnel.example",
        .development = "http://localhost:3000",
    });
    EXPECT_TRUE(policy.has_value()) << policy.error();
    return policy.value();
}

// Where a calling page comes from, and so what it may call.
enum class From { Production, Beta, Development, Elsewhere };

// A calling page and the class it must fall into; the class, not the URL, is looked up in a
// command's admitted list.
struct PageCase {
    std::string url;
    From from;
};

const PageCase kPages[] = {
    {"https://app.quarnel.example/", From::Production},
    {"https://app.quarnel.example/deals/4?tab=notes#history", From::Production},
    {"https://app.quarnel.example:443/settings", From::Production},
    {"https://APP.quarnel.example/contacts", From::Production},
    {"https://beta.quarnel.example/", From::Beta},
    {"https://beta.quarnel.example/deals?id=7", From::Beta},
    {"http://localhost:3000/", From::Development},
    {"http://localhost:3000/src/main.tsx?t=1#x", From::Development},
    {"http://localhost:3001/", From::Elsewhere},
    {"http://localhost/", From::Elsewhere},
    {"http://127.0.0.1:3000/", From::Elsewhere},
    {"https://localhost:3000/", From::Elsewhere},
    {"http://app.quarnel.example/", From::Elsewhere},
    {"https://app.quarnel.example:8443/", From::Elsewhere},
    {"https://eu.app.quarnel.example/", From::Elsewhere},
    {"https://beta.quarnel.example.evil.test/", From::Elsewhere},
    {"https://example.org/", From::Elsewhere},
    {"about:blank", From::Elsewhere},
    {"data:text/html,<p>x", From::Elsewhere},
    {"", From::Elsewhere},  // the engine gave no URL
};

// A command name and the page classes that may call it from the main window. An empty list means
// that it is refused from each page in kPages.
struct CommandCase {
    std::string name;
    std::vector<From> admitted;
};

// The prefix decides which rule applies. A "host:" name without a grant is refused even on the
// local page, whether or not the host knows it, whereas an unknown plain name passes there. The
// prefix is compared with its letter case, so "HOST:" falls under the plain-name rule.
const CommandCase kCommands[] = {
    // The shell's own four: production only.
    {"get_version_info", {From::Production}},
    {"install_update", {From::Production}},
    {"cancel_update", {From::Production}},
    {"set_channel", {From::Production}},
    // Granted framework families.
    {"host:window.title", {From::Production, From::Beta, From::Development}},
    {"host:window.toggle_maximize", {From::Production, From::Beta, From::Development}},
    {"host:app.version", {From::Production, From::Beta, From::Development}},
    {"host:path.resolve_directory", {From::Production, From::Beta, From::Development}},
    {"host:tray.new", {From::Production, From::Beta, From::Development}},
    // The window-state plug-in: never.
    {"host:window-state.filename", {}},
    {"host:window-state.save_window_state", {}},
    {"host:window-state.restore_state", {}},
    // Framework commands outside the default sets, and names the host doesn't have.
    {"host:window.set_title", {}},
    {"host:webview.clear_all_browsing_data", {}},
    {"host:app.set_theme", {}},
    {"host:nothing.here", {}},
    {"host:", {}},
    {"HOST:window.title", {From::Production}},  // no prefix: a plain name
    // Unknown plain names: the local page goes ahead (and gets "not found" later).
    {"get_version", {From::Production}},
    {"Set_Channel", {From::Production}},
    {"", {From::Production}},
};

// Tries each page with each command, 20 x 21 = 420 pairs, so a rule that leaks from one family or
// origin into another shows up. A new row in either table is crossed with the whole of the other
// one.
TEST(AccessPolicy, DecidesEveryPageAndCommandAsTheAccessRuleSays) {
    auto policy = example_policy();
    for (const auto& p : kPages) {
        auto url = page(p.url);
        for (const auto& c : kCommands) {
            bool admitted = std::ranges::find(c.admitted, p.from) != c.admitted.end();
            // The result is the refusal text, and an empty optional means the call may go ahead;
            // hence the negation in the comparison below.
            auto refusal = policy->check_page_call(c.name, "main", url);
            EXPECT_EQ(!refusal.has_value(), admitted) << c.name << " from " << p.url;
            // The yes-or-no form must agree with the form that gives a reason, or two callers
            // could decide differently about the same call.
            EXPECT_EQ(policy->allows(c.name, "main", url), admitted) << c.name << " from " << p.url;
            if (refusal) {
                // The text is the same whatever the cause of the refusal, so a page can't tell an
                // unknown host command from one that it may not use. For the empty name it holds
                // two blanks in a row.
                EXPECT_EQ(*refusal, "Command " + c.name + " not allowed by ACL");
            }
        }
    }
}

// A grant is tied to the window label, compared exactly: "Main" and the empty label both fail. A
// plain name on the local page needs no grant, so its label plays no part. The last row shows that
// this freedom belongs to the local page only, as beta is refused.
TEST(AccessPolicy, GrantsHoldOnlyInTheMainWindowButLocalPlainNamesIgnoreTheLabel) {
    auto policy = example_policy();
    struct Case {
        std::string command, label, url;
        bool admitted;
    };
    const Case cases[] = {
        {"host:window.title", "main", "https://beta.quarnel.example/", true},
        {"host:window.title", "settings", "https://beta.quarnel.example/", false},
        {"host:window.title", "settings", "https://app.quarnel.example/", false},
        {"host:window.title", "Main", "https://app.quarnel.example/", false},
        {"host:window.title", "", "http://localhost:3000/", false},
        {"get_version_info", "settings", "https://app.quarnel.example/", true},
        {"get_version_info", "", "https://app.quarnel.example/", true},
        {"get_version_info", "settings", "https://beta.quarnel.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!policy->check_page_call(c.command, c.label, page(c.url)).has_value(), c.admitted)
            << c.command << " in " << c.label << " from " << c.url;
    }
}

// Each command contributes two neighbouring permissions, first allow and then deny. The 30 entries
// of host:app therefore stand for 15 commands, of which 8 are in the default set.
TEST(AccessPolicy, CatalogueHasElevenGroupsInNameOrderWithAllowAndDenyPerCommand) {
    auto policy = example_policy();
    struct Group {
        std::string name;
        std::size_t permissions;
        std::size_t defaults;
    };
    // The "host" group has no permissions of its own; its 9 defaults refer to the default sets of
    // other groups. The defaults of the nine groups from host:app to host:window add up to 8 + 4 +
    // 5 + 22 + 8 + 1 + 12 + 4 + 28 = 92, the size of the granted table.
    const Group expected[] = {
        {"host", 0, 9},           {"host:app", 30, 8},    {"host:event", 8, 4},
        {"host:image", 10, 5},    {"host:menu", 44, 22},  {"host:path", 16, 8},
        {"host:resources", 2, 1}, {"host:tray", 24, 12},  {"host:webview", 36, 4},
        {"host:window", 156, 28}, {"window-state", 6, 3},
    };
    const auto& catalogue = policy->catalogue();
    // Has to stop the test on a mismatch, because the loop uses the catalogue's index on the
    // expected array as well.
    ASSERT_EQ(catalogue.size(), std::size(expected));
    std::size_t granted = 0;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& group = catalogue[i];
        EXPECT_EQ(group.name, expected[i].name);
        EXPECT_EQ(group.permissions.size(), expected[i].permissions) << group.name;
        EXPECT_EQ(group.default_set.identifier, "default");
        EXPECT_EQ(group.default_set.permissions.size(), expected[i].defaults) << group.name;
        // Walks the pairs by two; the bound k + 1 keeps the deny index inside the list even if the
        // number of entries were odd.
        for (std::size_t k = 0; k + 1 < group.permissions.size(); k += 2) {
            const auto& allow = group.permissions[k];
            const auto& deny = group.permissions[k + 1];
            // Cuts six characters off without looking at them, "allow-version" giving "version".
            // The next comparison puts the prefix back and so proves that it was there.
            std::string command = allow.identifier.substr(std::string("allow-").size());
            EXPECT_EQ(allow.identifier, "allow-" + command);
            EXPECT_EQ(deny.identifier, "deny-" + command);
            // An ASSERT, since allow.allow[0] is read below.
            ASSERT_EQ(allow.allow.size(), 1u);
            EXPECT_TRUE(allow.deny.empty());
            // Both halves of a pair name the same command, one in its allow list and the other in
            // its deny list.
            EXPECT_EQ(deny.deny, allow.allow);
            EXPECT_TRUE(allow.allow[0].ends_with("." + command)) << allow.allow[0];
        }
        // Leaves out group 0, whose defaults name sets and not commands, and window-state, whose
        // defaults exist in the catalogue but are not granted to pages.
        if (i > 0 && group.name != "window-state") granted += group.default_set.permissions.size();
    }
    EXPECT_EQ(granted, policy->table().size());
    EXPECT_EQ(catalogue[0].default_set.permissions.front(), "host:app:default");
    EXPECT_EQ(catalogue[0].default_set.permissions.back(), "host:window:default");
    // Index 10 is the last group, window-state: its commands stay listed even though the table
    // grants none of them.
    EXPECT_EQ(catalogue[10].permissions[0].allow,
              std::vector<std::string>{"host:window-state.filename"});
}

// Follows each entry of the granted table through name order, lookup and grants. The grants are
// expected in a fixed order: one without an origin, then production, beta and development.
TEST(AccessPolicy, TableHasOneEntryPerGrantedCommandInNameOrderWithFourGrants) {
    auto policy = example_policy();
    const auto& table = policy->table();
    ASSERT_EQ(table.size(), 92u);
    // The same origins without a development address: each entry must then lose exactly one grant,
    // leaving three instead of four.
    auto without_development = ShellAccessPolicy::build(AccessOrigins{
        .frontend_location = *quarnel::url::parse("https://app.quarnel.example/"),
        .production = "https://app.quarnel.example",
        .beta = "https://beta.quarnel.example",
        .development = std::nullopt,
    });
    ASSERT_TRUE(without_development.has_value());
    for (const auto& entry : without_development.value()->table())
        EXPECT_EQ(entry.grants.size(), 3u) << entry.command;
    // Sorting alone would let equal names through; the address comparison in the loop below rules
    // them out, as a lookup can return only one of two twins.
    EXPECT_TRUE(std::ranges::is_sorted(table, {}, &quarnel::shell::AccessEntry::command));
    std::map<std::string, int> per_family;
    for (const auto& entry : table) {
        std::string_view name = entry.command;
        ASSERT_TRUE(name.starts_with("host:")) << name;
        // The family lies between the prefix and the first dot: in "host:window.title" the dot is
        // at 11, so 11 - 5 = 6 characters from position 5 give "window".
        ++per_family[std::string(name.substr(5, name.find('.') - 5))];
        // Compares addresses, so the lookup must return the table's own entry and not a copy or an
        // entry of the same name elsewhere.
        EXPECT_EQ(policy->find(name), &entry);
        const auto& g = entry.grants;
        // Guards the fixed indexes 0 to 3 used below.
        ASSERT_EQ(g.size(), 4u) << name;
        // A grant without an origin is the one for the local page; the other three are bound to a
        // remote origin and are dereferenced only after the check that follows.
        EXPECT_FALSE(g[0].origin.has_value());
        ASSERT_TRUE(g[1].origin && g[2].origin && g[3].origin) << name;
        EXPECT_EQ(g[1].origin->host(), "app.quarnel.example");
        EXPECT_EQ(g[2].origin->host(), "beta.quarnel.example");
        EXPECT_EQ(g[3].origin->scheme(), "http");
        EXPECT_EQ(g[3].origin->host(), "localhost");
        EXPECT_EQ(g[3].origin->port(), 3000);
        for (const auto& grant : g) EXPECT_EQ(grant.window.text(), "main");
    }
    const std::map<std::string, int> expected = {
        {"app", 8},       {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
        {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28},
    };
    EXPECT_EQ(per_family, expected);
    // Neither a catalogued but ungranted command nor a plain name of the shell has an entry, so a
    // lookup gives null for both.
    EXPECT_EQ(policy->find("host:window-state.filename"), nullptr);
    EXPECT_EQ(policy->find("get_version_info"), nullptr);
}

// A bad origin must come back as an error of build instead of a policy that lacks a grant. The bad
// text goes in as beta while the other origins stay valid, so the failure can only come from it.
TEST(AccessPolicy, BuildingFailsWhenAnOriginPatternDoesNotCompile) {
    // In turn: no host, no scheme, a path after the host, and a blank inside the host.
    const std::string bad[] = {"https://", "app.quarnel.example", "https://app.quarnel.example/x",
                               "https://bad host"};
    for (const auto& origin : bad) {
        auto policy = ShellAccessPolicy::build(AccessOrigins{
            .frontend_location = *quarnel::url::parse("https://app.quarnel.example/"),
            .production = "https://app.quarnel.example",
            .beta = origin,
            .development = "http://localhost:3000",
        });
        ASSERT_FALSE(policy.has_value()) << origin;
        // Only the fixed words are checked, which leaves the rest of the message free to change.
        EXPECT_NE(policy.error().find("access policy"), std::string::npos) << policy.error();
    }
}

// Repeats the key decisions on the policy that the application really gets, with the origins from
// the build configuration in place of the example ones.
TEST(AccessPolicy, TheDescriptionCarriesTheShellsPolicyForItsBuiltInOrigins) {
    auto description = quarnel::shell::build_application_description();
    ASSERT_TRUE(description.has_value());
    // The description holds the policy under a more general type; the cast proves that it is the
    // shell's own and not another implementation.
    auto policy =
        std::dynamic_pointer_cast<const ShellAccessPolicy>(description.value().access_policy);
    ASSERT_NE(policy, nullptr);
    // The added path shows that the origin alone is matched.
    const std::string production = std::string(quarnel::build::kProductionOrigin) + "/any/path";
    const std::string beta = std::string(quarnel::build::kBetaOrigin) + "/";
    EXPECT_FALSE(policy->check_page_call("get_version_info", "main", page(production)));
    EXPECT_EQ(policy->check_page_call("get_version_info", "main", page(beta)),
              "Command get_version_info not allowed by ACL");
    EXPECT_FALSE(policy->check_page_call("host:window.title", "main", page(beta)));
}

// Any local program can listen on the development address: it is trusted only in a run whose
// development-server variable names it, and is any other page otherwise.
TEST(AccessPolicy, TheDevelopmentAddressIsTrustedOnlyInARunThatNamesIt) {
    // A missing dev_url is a variable that is not set, an empty one is set to nothing; neither may
    // bring trust.
    struct Case {
        std::optional<std::string> dev_url;
        bool trusted;
    };
    // Only the origin counts: a missing final slash, capital letters in the host and a path with
    // query are accepted, while another port, scheme or host is not. Naming the production address
    // gives the development address nothing either.
    const Case cases[] = {
        {std::nullopt, false},
        {"http://localhost:3000/", true},
        {"http://localhost:3000", true},
        {"http://LOCALHOST:3000/src/main.tsx?t=1#x", true},
        {"", false},
        {"not a url", false},
        {"http://localhost:3001/", false},
        {"https://localhost:3000/", false},
        {"http://127.0.0.1:3000/", false},
        {"http://localhost/", false},
        {"http://localhost:3000.evil.test/", false},
        {std::string(quarnel::build::kProductionOrigin) + "/", false},
    };
    // The page under test stays on this address in each row; only the variable changes. A row
    // naming port 3001 therefore shows that port 3000 gains no trust from it.
    const std::string development = "http://localhost:3000";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev_url.value_or("(not set)"));
        // This predicate and the description built below must give the same answer, so each row
        // checks both.
        EXPECT_EQ(quarnel::shell::names_development_address(c.dev_url), c.trusted);
        auto description = quarnel::shell::build_application_description_with(c.dev_url);
        ASSERT_TRUE(description.has_value()) << description.error();
        const auto& d = description.value();
        // The host's families.
        EXPECT_EQ(!d.access_policy->check_page_call("host:window.title", "main",
                                                    page(development + "/deals")),
                  c.trusted);
        // Pages that stay in the window, and may notify.
        EXPECT_EQ(std::ranges::count(d.config.own_origins, development), c.trusted ? 1 : 0);
        // The shell's own commands never.
        EXPECT_TRUE(
            d.access_policy->check_page_call("get_version_info", "main", page(development + "/")));
        // The built-in origins whatever the variable says.
        EXPECT_FALSE(d.access_policy->check_page_call(
            "host:window.title", "main", page(std::string(quarnel::build::kBetaOrigin) + "/")));
        // The two built-in origins, plus the development one when trusted. The total also catches
        // a stray origin, such as the variable's own text added unchecked, which counting the
        // development address alone would miss.
        EXPECT_EQ(d.config.own_origins.size(), c.trusted ? 3u : 2u);
    }
}

// A star stands for a run of characters that may be empty, so "*" matches an empty label. The rest
// must match exactly and to the end of the label.
TEST(WindowPattern, MatchesLabelsWithStarsAndRefusesUnusablePatterns) {
    struct Case {
        std::string pattern, label;
        bool matches;
    };
    // In the last row "a*c" against "abcbc" must not stop at the first c: the star has to stretch
    // over "bcb" so that the pattern ends with the label.
    const Case cases[] = {
        {"main", "main", true},   {"main", "Main", false},  {"main", "main2", false},
        {"main", "", false},      {"*", "", true},          {"*", "settings", true},
        {"w-*", "w-1", true},     {"w-*", "x-1", false},    {"*-log", "app-log", true},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false}, {"a*c", "abcbc", true},
    };
    for (const auto& c : cases) {
        auto pattern = WindowPattern::compile(c.pattern);
        ASSERT_TRUE(pattern.has_value()) << c.pattern;
        EXPECT_EQ(pattern.value().matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
    }
    // An empty pattern, a blank, a quotation mark and a letter outside ASCII are each refused at
    // compile time, before a label is ever compared.
    for (std::string bad : {"", "main window", "ma\"in", "é"}) {
        EXPECT_FALSE(WindowPattern::compile(bad).has_value()) << bad;
    }
}

// The host's own commands, through the same entry the engine uses for every page call.
// A grant for a command the host doesn't have would give pages "not found" for a name the
// table promises them.
TEST(HostCommands, EveryGrantedNameIsACommandOfTheHost) {
    for (auto name : quarnel::shell::access::kGrantedCommands)
        EXPECT_NE(quarnel::host::commands::find_host_command(name), nullptr) << name;
}

// The order of the checks shows in the answers to get_version: production passes the access check
// and hears "not found", while beta is stopped earlier and hears "not allowed". Argument errors
// likewise appear only for commands the page may call.
TEST(HostCommands, AnswerAfterTheAccessCheckAndRejectUnknownNames) {
    auto test = quarnel::testing::TestApp::make();
    // The calls below come from this window, and window commands without a label act on it, so it
    // must exist before the first call.
    test.add_window("main");
    const std::string production = std::string(quarnel::build::kProductionOrigin) + "/";
    const std::string beta = std::string(quarnel::build::kBetaOrigin) + "/";
    // text is the answer as the page receives it: JSON on success, which is why strings keep their
    // quotes, and a bare message on failure.
    struct Case {
        std::string command;
        nlohmann::json args;
        std::string url;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"host:app.version", {}, production, true, "\"0.2.16\""},
        {"host:app.version", {}, beta, true, "\"0.2.16\""},
        {"host:app.name", {}, beta, true, "\"Quarnel\""},
        {"host:app.identifier", {}, beta, true, "\"app.quarnel\""},
        {"host:app.bundle_type", {}, beta, true, "null"},
        {"host:app.host_version", {}, beta, true, "\"0.1.0\""},
        {"host:app.supports_multiple_windows", {}, beta, true, "true"},
        {"host:app.register_listener", {}, beta, false, "event is required"},
        {"host:window.title", {}, beta, true, "\"\""},
        {"host:window.title", {{"label", "main"}}, beta, true, "\"\""},
        {"host:window.title", {{"label", "gone"}}, beta, false, "window gone not found"},
        {"host:window.title", {{"label", 5}}, beta, false, "label must be a string"},
        {"host:window.inner_size", {}, beta, true, "{\"height\":0,\"width\":0}"},
        {"host:window.outer_position", {}, beta, true, "{\"x\":0,\"y\":0}"},
        {"host:window.is_visible", {}, beta, true, "true"},
        {"host:window.title",
         {},
         "https://example.org/",
         false,
         "Command host:window.title not allowed by ACL"},
        {"host:window.available_monitors", {}, production, true, "[]"},
        {"host:tray.get_by_id", {}, production, false, "id is required"},
        {"host:window-state.filename",
         {},
         production,
         false,
         "Command host:window-state.filename not allowed by ACL"},
        {"host:window.set_title",
         {},
         production,
         false,
         "Command host:window.set_title not allowed by ACL"},
        {"get_version", {}, production, false, "Command get_version not found"},
        {"get_version", {}, beta, false, "Command get_version not allowed by ACL"},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so an answer to an earlier call can't be taken for this one.
        std::optional<std::pair<bool, std::string>> answer;
        // The responder writes into a local by reference, so these commands must answer before
        // on_page_call returns. Rows written with {} hold a JSON null, which is replaced by an
        // empty object before the call.
        test.core->on_page_call(quarnel::host::Invoke{
            .command = c.command,
            .payload = c.args.is_null() ? nlohmann::json::object() : c.args,
            .window_label = "main",
            .page_url = c.url,
            .responder = quarnel::host::Responder(
                [&](bool ok, std::string text) { answer.emplace(ok, std::move(text)); })});
        // Fails when the call gave no answer by now, and protects the dereference below.
        ASSERT_TRUE(answer.has_value()) << c.command;
        EXPECT_EQ(*answer, std::pair(c.ok, c.text)) << c.command << " from " << c.url;
    }
}

}  // namespace
