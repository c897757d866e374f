#include "bridge/command_table.hpp"

#include <gtest/gtest.h>

#include "bridge/decode.hpp"
#include "bridge/version_report.hpp"
#include "test_app.hpp"

using nlohmann::json;
using quarnel::host::Bytes;
using quarnel::host::Invoke;
using quarnel::host::Responder;

namespace {

struct Outcome {
    bool handled = false;
    bool settled = false;
    bool ok = false;
    std::string text;
    int settle_count = 0;
};

Outcome call(const quarnel::host::App& app, const std::string& name,
             std::variant<json, Bytes> payload) {
    auto outcome = std::make_shared<Outcome>();
    {
        Invoke invoke{name, std::move(payload), "main", "https://app.example/",
                      Responder([outcome](bool ok, std::string text) {
                          outcome->settled = true;
                          outcome->ok = ok;
                          outcome->text = std::move(text);
                          ++outcome->settle_count;
                      })};
        outcome->handled = quarnel::bridge::handle_command(app, invoke);
        if (!outcome->handled) {
            // Left untouched: the host will answer "not found" itself.
            EXPECT_FALSE(invoke.responder.settled());
            invoke.responder.resolve("host answered");
        }
    }
    return *outcome;
}

}  // namespace

TEST(VersionCode, ComputedFromTheFirstThreePieces) {
    struct Case {
        const char* text;
        std::uint64_t code;
    };
    const Case cases[] = {
        {"0.2.16", 20016u},
        {"1.2.3", 100020003u},
        {"1.2", 100020000u},
        {"2", 200000000u},
        {"1.2.3-beta.1", 100020000u},
        {"1.2.3.4", 100020003u},
        {"0.10000.0", 100000000u},
        {"+1.+2.+3", 100020003u},
        {"+1.2.3", 100020003u},
        {"+.2.3", 20003u},
        {"-1.2.3", 20003u},
        {"", 0u},
        {"1..3", 100000003u},
        {" 1.2.3", 20003u},
        {"18446744073709551615.0.0", 18446744073609551616u},  // wraps: (2^64-1)·10^8 mod 2^64
        {"18446744073709551616.2.3", 20003u},                 // overflows: counts as 0
        {"0.0.18446744073709551615", 18446744073709551615u},
        {"0.1.18446744073709551615", 9999u},  // wraps past 2^64
    };
    for (const auto& c : cases) EXPECT_EQ(quarnel::bridge::version_code(c.text), c.code) << c.text;
}

TEST(VersionReport, ExactTextForTheShellsVersion) {
    auto test = quarnel::testing::TestApp::make();
    const std::string expected =
        R"({"ok":true,"platform":"windows","versionCode":20016,"versionName":"0.2.16"})";
    EXPECT_EQ(call(test.app, "get_version_info", json::object()).text, expected);
    // Arguments, even a byte body, are ignored: the command has none to decode.
    EXPECT_EQ(call(test.app, "get_version_info", json{{"x", 1}}).text, expected);
    EXPECT_EQ(call(test.app, "get_version_info", Bytes{1, 2}).text, expected);
    EXPECT_EQ(
        quarnel::bridge::version_report("1.2.3-rc.1+b5"),
        R"({"ok":true,"platform":"windows","versionCode":100020000,"versionName":"1.2.3-rc.1+b5"})");
}

TEST(Decode, RejectionTextsNameTheKeyTheCommandAndWhatWasFound) {
    auto test = quarnel::testing::TestApp::make();
    const std::string prefix = "invalid args `channel` for command `set_channel`: ";
    struct Case {
        json args;
        std::string detail;
    };
    const Case cases[] = {
        {json::object(), "command set_channel missing required key channel"},
        {json{{"Channel", "beta"}}, "command set_channel missing required key channel"},
        {json::array({"beta"}), "command set_channel missing required key channel"},
        {json{{"channel", nullptr}}, "invalid type: null, expected a string"},
        {json{{"channel", true}}, "invalid type: boolean `true`, expected a string"},
        {json{{"channel", false}}, "invalid type: boolean `false`, expected a string"},
        {json{{"channel", 5}}, "invalid type: integer `5`, expected a string"},
        {json{{"channel", -5}}, "invalid type: integer `-5`, expected a string"},
        {json{{"channel", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
        {json::parse(R"({"channel":1.0})"),
         "invalid type: floating point `1.0`, expected a string"},
        {json::parse(R"({"channel":1e21})"),
         "invalid type: floating point `1000000000000000000000.0`, expected a string"},
        {json::parse(R"({"channel":1e-7})"),
         "invalid type: floating point `0.0000001`, expected a string"},
        {json::parse(R"({"channel":-0.25})"),
         "invalid type: floating point `-0.25`, expected a string"},
        {json{{"channel", json::array()}}, "invalid type: sequence, expected a string"},
        {json{{"channel", json::object()}}, "invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        auto outcome = call(test.app, "set_channel", c.args);
        EXPECT_TRUE(outcome.handled);
        EXPECT_FALSE(outcome.ok) << c.args;
        EXPECT_EQ(outcome.text, prefix + c.detail) << c.args;
        EXPECT_EQ(outcome.settle_count, 1);
    }
    EXPECT_EQ(call(test.app, "set_channel", Bytes{0x62}).text,
              prefix +
                  "command set_channel expected a value for key channel but the IPC call used a "
                  "bytes payload");
}

TEST(Decode, InstallUpdateDecodesExeUrlFirst) {
    auto test = quarnel::testing::TestApp::make();
    const std::string missing_url =
        "invalid args `exeUrl` for command `install_update`: command install_update missing "
        "required key exeUrl";
    for (json digest : {json(nullptr), json(5), json("abc")}) {
        EXPECT_EQ(call(test.app, "install_update", json{{"expectedSha256", digest}}).text,
                  missing_url);
    }
    EXPECT_EQ(call(test.app, "install_update",
                   json{{"exeUrl", "https://x/a.exe"}, {"expectedSha256", nullptr}})
                  .text,
              "invalid args `expectedSha256` for command `install_update`: invalid type: null, "
              "expected a string");
    EXPECT_EQ(call(test.app, "install_update", Bytes{}).text,
              "invalid args `exeUrl` for command `install_update`: command install_update expected "
              "a value for key "
              "exeUrl but the IPC call used a bytes payload");
    // Extra members are ignored; a refused address is a result, not a rejection.
    auto refused = call(test.app, "install_update",
                        json{{"exeUrl", "x"}, {"expectedSha256", ""}, {"more", 1}});
    EXPECT_TRUE(refused.ok);
    EXPECT_EQ(refused.text, R"({"error":"invalid-url","ok":false})");
}

TEST(CommandTable, NamesMatchExactlyAndOthersAreLeftToTheHost) {
    auto test = quarnel::testing::TestApp::make();
    for (std::string name : {"Set_Channel", "get_version", "GET_VERSION_INFO", "set_channel ", "",
                             "host:window.title"}) {
        EXPECT_FALSE(call(test.app, name, json::object()).handled) << name;
    }
    EXPECT_EQ(call(test.app, "cancel_update", json::object()).text, R"({"ok":true})");
    EXPECT_TRUE(test.app.state<quarnel::update::UpdateState>().cancel_requested->load());
}
