#include "channel/channel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "build_config.hpp"
#include "channel/channel_file.hpp"
#include "channel/set_channel.hpp"
#include "channel/start_address.hpp"
#include "test_app.hpp"

namespace fs = std::filesystem;
using quarnel::channel::Channel;

namespace {

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(Channel, NormalizeAcceptsTheFourWordsInAnyCaseAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<Channel> expected;
    };
    const Case cases[] = {
        {"beta", Channel::Beta},
        {"BETA", Channel::Beta},
        {"bEtA", Channel::Beta},
        {"crm", Channel::Production},
        {"Prod", Channel::Production},
        {"PRODUCTION", Channel::Production},
        {" beta", std::nullopt},
        {"beta ", std::nullopt},
        {"", std::nullopt},
        {"staging", std::nullopt},
        {"\"beta\"", std::nullopt},
        {"b\xC3\xA9ta", std::nullopt},
        {"\xEF\xBC\xA2\xEF\xBC\xA5\xEF\xBC\xB4\xEF\xBC\xA1", std::nullopt},  // full-width BETA
    };
    for (const auto& c : cases)
        EXPECT_EQ(quarnel::channel::normalize_channel(c.text), c.expected) << c.text;
}

TEST(Channel, OriginsAndCanonicalTexts) {
    EXPECT_EQ(quarnel::channel::origin_for_channel(Channel::Beta), quarnel::build::kBetaOrigin);
    EXPECT_EQ(quarnel::channel::origin_for_channel(Channel::Production),
              quarnel::build::kProductionOrigin);
    EXPECT_EQ(quarnel::channel::canonical_text(Channel::Beta), "beta");
    EXPECT_EQ(quarnel::channel::canonical_text(Channel::Production), "production");
}

TEST(ChannelFile, ReadingHonoursOnlyOneWellFormedObjectNamingAChannel) {
    quarnel::testing::TempHome home;
    struct Case {
        std::string content;
        std::optional<Channel> expected;
    };
    const Case cases[] = {
        {R"({"channel":"beta"})", Channel::Beta},
        {R"({"channel":"BETA"})", Channel::Beta},
        {R"({"channel":"crm"})", Channel::Production},
        {" \t\r\n{\"channel\":\"beta\"}\n ", Channel::Beta},
        {R"({"channel":"beta","channel":"prod"})", Channel::Production},
        {R"({"channel":"\u0062eta"})", Channel::Beta},
        {R"({"theme":"dark","channel":"beta"})", Channel::Beta},
        {"\xEF\xBB\xBF{\"channel\":\"beta\"}", std::nullopt},
        {R"({"channel":"beta"}x)", std::nullopt},
        {R"({"channel":"beta"}{})", std::nullopt},
        {R"(["beta"])", std::nullopt},
        {R"("beta")", std::nullopt},
        {R"({"channel":null})", std::nullopt},
        {R"({"channel":5})", std::nullopt},
        {R"({"Channel":"beta"})", std::nullopt},
        {R"({"channel":" beta"})", std::nullopt},
        {"", std::nullopt},
        {"{\"channel\":\"beta\", \"x\":\"\xFF\"}", std::nullopt},
        {R"({"channel":"beta")", std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(home.channel_file(), c.content);
        EXPECT_EQ(quarnel::channel::read_channel_file(home.channel_file()), c.expected)
            << c.content;
    }
}

TEST(ChannelFile, MissingFileOrAFolderInItsPlaceNamesNoChannel) {
    quarnel::testing::TempHome home;
    EXPECT_EQ(quarnel::channel::read_channel_file(home.channel_file()), std::nullopt);
    fs::create_directories(home.channel_file());
    EXPECT_EQ(quarnel::channel::read_channel_file(home.channel_file()), std::nullopt);
}

TEST(StartAddress, FileWinsOverDevVariableWhichWinsOverProduction) {
    quarnel::testing::TempHome home;
    const std::string production = quarnel::build::kProductionOrigin;
    const std::string beta = quarnel::build::kBetaOrigin;
    auto resolve = [&](std::optional<std::string> dev) {
        return quarnel::channel::resolve_start_address(home.channel_file(), dev);
    };
    EXPECT_EQ(resolve(std::nullopt), production);
    EXPECT_EQ(resolve("http://localhost:5173/"), "http://localhost:5173/");
    EXPECT_EQ(resolve(""), "");                        // taken as it is, even empty
    EXPECT_EQ(resolve(" not a url "), " not a url ");  // not trimmed, not checked here
    EXPECT_EQ(resolve("http://x/\xFF"), production);   // not valid Unicode
    write_file(home.channel_file(), R"({"channel":"beta"})");
    EXPECT_EQ(resolve("http://localhost:5173/"), beta);
    write_file(home.channel_file(), R"({"channel":"nightly"})");
    EXPECT_EQ(resolve("http://localhost:5173/"), "http://localhost:5173/");
    EXPECT_EQ(quarnel::channel::resolve_start_address(std::nullopt, std::nullopt), production);
}

TEST(ChannelFile, WritingCreatesFoldersAndLeavesExactlyTheCanonicalText) {
    quarnel::testing::TempHome home;
    ASSERT_FALSE(fs::exists(home.channel_file().parent_path()));
    EXPECT_TRUE(quarnel::channel::write_channel_file(home.channel_file(), Channel::Beta));
    EXPECT_EQ(read_file(home.channel_file()), R"({"channel":"beta"})");
    EXPECT_TRUE(quarnel::channel::write_channel_file(home.channel_file(), Channel::Production));
    EXPECT_EQ(read_file(home.channel_file()), R"({"channel":"production"})");
    // The replacement leaves no temporary files behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.channel_file().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(ChannelFile, AReadOnlyFileKeepsItsContent) {
    quarnel::testing::TempHome home;
    write_file(home.channel_file(), R"({"channel":"production"})");
    fs::permissions(home.channel_file(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(quarnel::channel::write_channel_file(home.channel_file(), Channel::Beta));
    EXPECT_EQ(read_file(home.channel_file()), R"({"channel":"production"})");
}

TEST(SetChannel, AcceptedWordIsStoredAndTheMainWindowNavigated) {
    quarnel::testing::TempHome home;
    auto test = quarnel::testing::TestApp::make();
    auto window = test.add_window("main");
    const std::string production = quarnel::build::kProductionOrigin;
    const std::string beta = quarnel::build::kBetaOrigin;
    struct Case {
        std::string word, result, file, origin;
    };
    const Case cases[] = {
        {"BETA", R"({"channel":"beta","ok":true})", R"({"channel":"beta"})", beta},
        {"crm", R"({"channel":"production","ok":true})", R"({"channel":"production"})", production},
        {"Production", R"({"channel":"production","ok":true})", R"({"channel":"production"})",
         production},
        {"production", R"({"channel":"production","ok":true})", R"({"channel":"production"})",
         production},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quarnel::channel::set_channel(test.app, c.word), c.result);
        EXPECT_EQ(read_file(home.channel_file()), c.file);
        EXPECT_EQ(window->scripts().back(), "window.location.href = '" + c.origin + "'");
    }
    EXPECT_EQ(window->scripts().size(), 4u);  // also when the channel doesn't change
}

TEST(SetChannel, UnacceptedWordTouchesNothing) {
    quarnel::testing::TempHome home;
    auto test = quarnel::testing::TestApp::make();
    auto window = test.add_window("main");
    write_file(home.channel_file(), R"({"channel":"beta"})");
    for (std::string word : {"", " beta", "beta ", "staging"}) {
        EXPECT_EQ(quarnel::channel::set_channel(test.app, word),
                  R"({"error":"invalid-channel","ok":false})");
    }
    EXPECT_EQ(read_file(home.channel_file()), R"({"channel":"beta"})");
    EXPECT_TRUE(window->scripts().empty());
}

TEST(SetChannel, SucceedsWithoutAWindowAndWithAFileThatCantBeWritten) {
    quarnel::testing::TempHome home;
    auto test = quarnel::testing::TestApp::make();
    EXPECT_EQ(quarnel::channel::set_channel(test.app, "beta"), R"({"channel":"beta","ok":true})");
    write_file(home.channel_file(), R"({"channel":"production"})");
    fs::permissions(home.channel_file(), fs::perms::owner_read);
    auto window = test.add_window("main");
    EXPECT_EQ(quarnel::channel::set_channel(test.app, "beta"), R"({"channel":"beta","ok":true})");
    EXPECT_EQ(window->scripts().size(), 1u);
    EXPECT_EQ(quarnel::channel::read_channel_file(home.channel_file()), Channel::Production);
}
