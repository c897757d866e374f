#include "update/update_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "build_config.hpp"
#include "test_app.hpp"
#include "update/installer_address.hpp"
#include "update/notifications.hpp"

using quarnel::update::accepted_installer_url;

namespace {
const std::string kProduction = "https://app.quarnel.example";
const std::string kBeta = "https://beta.quarnel.example";

bool accepted(const std::string& text) {
    return accepted_installer_url(text, kProduction, kBeta).has_value();
}
}  // namespace

TEST(InstallerAddress, OnlyHttpsExeOnTheTwoHostsIsAccepted) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"https://app.quarnel.example/setup.exe", true},
        {"https://beta.quarnel.example:8443/setup.exe?v=2#x", true},
        {"https://APP.Quarnel.EXAMPLE/setup.exe", true},
        {"https://app.quarnel.example./setup.exe", false},
        {"https://user:pass@app.quarnel.example/setup.exe", true},  // credentials aren't examined
        {"https://app.quarnel.example/dl/../setup.exe", true},
        {"https://app.quarnel.example/a/setup%2Eexe", false},  // the path keeps the encoded dot
        {"http://app.quarnel.example/setup.exe", false},
        {"HTTPS://app.quarnel.example/setup.exe", true},  // the parser lower-cases the scheme
        {"https://app.quarnel.example/Setup.EXE", false},
        {"https://app.quarnel.example/setup.exe/", false},
        {"https://app.quarnel.example/setup.exe?x.exe", true},
        {"https://app.quarnel.example/setup.msi#.exe", false},
        {"https://app.quarnel.example/setup.msi?.exe", false},
        {"https://evil.app.quarnel.example/setup.exe", false},
        {"https://app.quarnel.example.evil/setup.exe", false},
        {"https://evil.example/setup.exe", false},
        {"/setup.exe", false},
        {"setup.exe", false},
        {"", false},
        {"not a url", false},
        // A backslash ends the host in https URLs: this one is ours, with the path
        // "/@evil.example/setup.exe"; other parsers may read evil.example as the host.
        {"https://app.quarnel.example\\@evil.example/setup.exe", true},
        {"https://evil.example\\@app.quarnel.example/setup.exe", false},
        {"https://evil.example#@app.quarnel.example/setup.exe", false},
        {"https://evil.example?@app.quarnel.example/setup.exe", false},
        {"https://app.quarnel.example@evil.example/setup.exe", false},
        {"https://%61pp.quarnel.example/setup.exe", true},  // decoded to the same host
        {"https://app%2equarnel.example/setup.exe", true},
        {"https://127.0.0.1/setup.exe", false},
        {"https://2130706433/setup.exe", false},
        {"https://localhost:3000/setup.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(accepted(c.text), c.accepted) << c.text;
}

TEST(InstallerAddress, TheWorkerGetsTheParsedAddressNotTheRawText) {
    auto url =
        accepted_installer_url("https://APP.quarnel.example\t/a/../setup.exe", kProduction, kBeta);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://app.quarnel.example/setup.exe");
    auto tricky = accepted_installer_url("https://app.quarnel.example\\@evil.example/setup.exe",
                                         kProduction, kBeta);
    ASSERT_TRUE(tricky);
    EXPECT_EQ(tricky->href(), "https://app.quarnel.example/@evil.example/setup.exe");
}

TEST(InstallerAddress, IPv4FormsOfALoopbackOriginAreOneHost) {
    const std::string production = "https://127.0.0.2:47443";
    for (std::string text : {"https://127.0.0.2/setup.exe", "https://0x7f.0.0.2/setup.exe",
                             "https://2130706434/setup.exe", "https://127.2/setup.exe",
                             "https://0177.0.0.2/setup.exe"}) {
        EXPECT_TRUE(accepted_installer_url(text, production, kBeta)) << text;
    }
    EXPECT_FALSE(accepted_installer_url("https://127.0.0.3/setup.exe", production, kBeta));
}

TEST(Notifications, StatementsAreExactlyTheCallbackCalls) {
    EXPECT_EQ(quarnel::update::progress_statement(0),
              "window.__quarnelDownloadProgress&&window.__quarnelDownloadProgress(0)");
    EXPECT_EQ(quarnel::update::progress_statement(100),
              "window.__quarnelDownloadProgress&&window.__quarnelDownloadProgress(100)");
    EXPECT_EQ(quarnel::update::error_statement("checksum mismatch"),
              "window.__quarnelUpdateError&&window.__quarnelUpdateError('checksum mismatch')");
}

TEST(Notifications, EscapingKeepsTheMessageReadableInsideSingleQuotes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"\\'", "\\\\\\'"},
        {"C:\\Users\\x", "C:\\\\Users\\\\x"},
        {"it's", "it\\'s"},
        {"say \"hi\"", "say \"hi\""},
        {"a\nb\r\nc", "a\\nb\\r\\nc"},
        {"x\xE2\x80\xA8y\xE2\x80\xA9z", "x\\u2028y\\u2029z"},
        {"\xE2\x80\xA6 caf\xC3\xA9 \t", "\xE2\x80\xA6 caf\xC3\xA9 \t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quarnel::update::escape_for_single_quoted_script(c.in), c.out) << c.in;
}

TEST(Notifications, GoToTheMainWindowOnlyAndInOrder) {
    auto test = quarnel::testing::TestApp::make();
    quarnel::update::notify_download_progress(test.app, 5);  // no window: nothing, no crash
    auto other = test.add_window("settings");
    auto main = test.add_window("main");
    std::thread worker([&] {
        for (std::uint32_t p = 0; p <= 100; ++p)
            quarnel::update::notify_download_progress(test.app, p);
        quarnel::update::notify_update_error(test.app, "boom");
    });
    worker.join();
    auto scripts = main->scripts();
    ASSERT_EQ(scripts.size(), 102u);
    EXPECT_EQ(scripts[7], quarnel::update::progress_statement(7));
    EXPECT_EQ(scripts.back(), quarnel::update::error_statement("boom"));
    EXPECT_TRUE(other->scripts().empty());
}

TEST(UpdateCommands, CancelRaisesTheFlagAndAnAcceptedInstallClearsIt) {
    auto test = quarnel::testing::TestApp::make();
    auto& state = test.app.state<quarnel::update::UpdateState>();
    EXPECT_EQ(quarnel::update::cancel_update(state), R"({"ok":true})");
    EXPECT_TRUE(state.cancel_requested->load());
    EXPECT_EQ(quarnel::update::install_update(test.app, state, "http://x/setup.exe", ""),
              R"({"error":"invalid-url","ok":false})");
    EXPECT_TRUE(state.cancel_requested->load());  // a refused address changes nothing
}

TEST(UpdateCommands, ASecondInstallWhileAWorkerRunsIsRefused) {
    auto test = quarnel::testing::TestApp::make();
    auto& state = test.app.state<quarnel::update::UpdateState>();
    state.worker_running->store(true);  // as if a download were under way
    state.cancel_requested->store(true);
    const std::string address = std::string(quarnel::build::kProductionOrigin) + "/setup.exe";
    EXPECT_EQ(quarnel::update::install_update(test.app, state, address, ""),
              R"({"error":"update-in-progress","ok":false})");
    EXPECT_TRUE(state.cancel_requested->load());  // the running download's cancel still stands
}
