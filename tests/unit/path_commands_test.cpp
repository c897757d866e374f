// host:path.* as a page reaches them: argument checks, this system's rules, the app's folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "host/commands/host_command.hpp"
#include "test_app.hpp"
#ifndef _WIN32
#include "scoped_env_posix.hpp"
#endif

namespace {
using nlohmann::json;
using quarnel::host::commands::find_host_command;
using quarnel::host::commands::HostCommandCall;
using quarnel::host::commands::HostCommandResult;

// Runs the path commands by name and compares the JSON text or error text they return with tables
// of expected answers. Every call goes through run, which makes a new test app, looks the command
// up and calls it directly, so a call depends on its arguments, the process environment and the
// current folder. A name that isn't found comes back as an error in the same result type, which
// makes a misspelled command fail with its name in the message. The folder tests create their home
// and environment objects before the first call and keep them alive until the last check.
HostCommandResult run(const std::string& name, const json& args) {
    auto app = quarnel::testing::TestApp::make();
    // The responder ignores what it is given: the tests read the answer from the return value of
    // the command's run.
    quarnel::host::Invoke invoke{name, args, "main", "https://example.test/",
                                 quarnel::host::Responder([](bool, std::string) {})};
    auto command = find_host_command(name);
    // This is a failure too, so a test that expects a rejection must compare the text and not just
    // the failure.
    if (!command) return quarnel::unexpected("no command " + name);
    return command->run(HostCommandCall{app.app, invoke, args});
}

std::string utf8(const std::filesystem::path& path) {
    // Copying through iterators works whether u8string gives std::string (C++17) or std::u8string
    // (C++20). UTF-8 is also what the JSON library needs to dump the text.
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// The preprocessor drops the other argument entirely, so the macro serves strings and booleans
// alike, as in NATIVE(false, true).
#define NATIVE(posix, windows) windows
#else
#define NATIVE(posix, windows) posix
#endif
}  // namespace

TEST(PathCommands, RejectMissingMistypedAndNulArgumentsAndUnsafeFolderPaths) {
    // The length is needed: built from the literal alone, the string would end at the NUL and hold
    // just "a".
    const std::string nul("a\0b", 3);
    // Spliced into the expected messages for an unknown and an empty directory, so a folder name
    // added to the command must be added here in the same order.
    const std::string folders =
        "home, config, data, localData, cache, document, download, desktop, picture, temp, "
        "appConfig, appData, appLocalData, appCache or appLog";
    struct Case {
        const char* command;
        json args;
        std::string rejection;
    };
    // A null argument counts as a missing one, and names are case-sensitive: "AppData" is refused
    // though "appData" exists. Climbing is judged over the whole path: in "a/./../../b" the first
    // ".." cancels a and the second would leave the folder, so the final b doesn't save it. On
    // Windows "C:x" is refused as well, since it names a drive even though it isn't absolute.
    const Case cases[] = {
        {"join", json::object(), "paths is required"},
        {"join", {{"paths", nullptr}}, "paths is required"},
        {"join", {{"paths", "a"}}, "paths must be a list"},
        {"resolve", {{"paths", {"a", 1}}}, "paths must be a list of strings"},
        {"resolve", {{"paths", {"a", nul}}}, "paths contains a NUL character"},
        {"normalize", json::object(), "path is required"},
        {"dirname", {{"path", 5}}, "path must be a string"},
        {"extname", {{"path", {"a"}}}, "path must be a string"},
        {"is_absolute", {{"path", nul}}, "path contains a NUL character"},
        {"basename", {{"path", "a"}, {"ext", 1}}, "ext must be a string"},
        {"basename", {{"ext", ".txt"}}, "path is required"},
        {"resolve_directory", json::object(), "directory is required"},
        {"resolve_directory",
         {{"directory", "AppData"}},
         "directory must be " + folders + ", not `AppData`"},
        {"resolve_directory", {{"directory", ""}}, "directory must be " + folders + ", not ``"},
        {"resolve_directory", {{"directory", "appData"}, {"path", 3}}, "path must be a string"},
        {"resolve_directory",
         {{"directory", "appData"}, {"path", nul}},
         "path contains a NUL character"},
        {"resolve_directory",
         {{"directory", "appData"}, {"path", "/etc"}},
         "the path must be relative to the folder"},
        {"resolve_directory",
         {{"directory", "home"}, {"path", ".."}},
         "the path must stay inside the folder"},
        {"resolve_directory",
         {{"directory", "appLog"}, {"path", "a/./../../b"}},
         "the path must stay inside the folder"},
#ifdef _WIN32
        {"resolve_directory",
         {{"directory", "appData"}, {"path", "C:x"}},
         "the path must be relative to the folder"},
        {"resolve_directory",
         {{"directory", "appData"}, {"path", "\\\\srv\\share\\x"}},
         "the path must be relative to the folder"},
        {"resolve_directory",
         {{"directory", "appData"}, {"path", "a\\..\\.."}},
         "the path must stay inside the folder"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto result = run(std::string("host:path.") + c.command, c.args);
        // Reading error() is valid only on a failed result, so an unexpected success ends the test
        // here.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.rejection);
    }
}

TEST(PathCommands, FollowTheRulesOfTheSystemTheShellRunsOn) {
    struct Case {
        const char* command;
        json args;
        // Held as JSON because the commands answer with different types: most rows expect a
        // string, is_absolute a boolean.
        json expected;
    };
    // On POSIX a backslash is an ordinary character, so "C:\x" is one relative name with "." as
    // its folder, while Windows sees a name under the drive root. A null ext acts like one left
    // out, and joining an empty list gives "." rather than an error.
    const Case cases[] = {
        {"join", {{"paths", {"a", "b/../c", "d"}}}, NATIVE("a/c/d", "a\\c\\d")},
        {"join", {{"paths", json::array()}}, "."},
        {"normalize", {{"path", "a\\b/./c"}}, NATIVE("a\\b/c", "a\\b\\c")},
        {"dirname", {{"path", "C:\\x"}}, NATIVE(".", "C:\\")},
        {"basename", {{"path", "dir/report.pdf"}, {"ext", ".pdf"}}, "report"},
        {"basename", {{"path", "dir/report.pdf"}, {"ext", nullptr}}, "report.pdf"},
        {"extname", {{"path", "archive.tar.gz"}}, ".gz"},
        {"is_absolute", {{"path", "C:\\x"}}, NATIVE(false, true)},
        {"is_absolute", {{"path", "/x"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        auto result = run(std::string("host:path.") + c.command, c.args);
        ASSERT_TRUE(result) << result.error();
        // The command returns serialized JSON, so strings are compared with their quotes and
        // escaped backslashes.
        EXPECT_EQ(result.value(), c.expected.dump());
    }
}

TEST(PathCommands, ResolveIsAgainstTheCurrentFolder) {
    const std::string sep = NATIVE("/", "\\");
    // "./b" loses its dot and "c/.." cancels itself, which leaves a and b under the current
    // folder.
    auto result = run("host:path.resolve", {{"paths", {"a", "./b", "c/.."}}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result.value(),
              json(utf8(std::filesystem::current_path()) + sep + "a" + sep + "b").dump());
}

TEST(PathCommands, AppConfigIsTheFolderThatHoldsTheChannelFile) {
    quarnel::testing::TempHome home;
    auto folder = run("host:path.resolve_directory", {{"directory", "appConfig"}});
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder.value(), json(utf8(home.app_dir())).dump());
    // A ".." is accepted as long as the path never leaves the folder: here it only takes back the
    // a before it.
    auto file = run("host:path.resolve_directory",
                    {{"directory", "appConfig"}, {"path", "a/../settings.json"}});
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file.value(), json(utf8(home.app_dir() / "settings.json")).dump());
    // Neither call may create the folder; asking for a path must leave the disk as it was.
    EXPECT_FALSE(std::filesystem::exists(home.app_dir()));
}

#ifndef _WIN32
TEST(PathCommands, ResolveDirectoryNamesTheXdgFoldersAndTheAppsOwnWithoutCreatingThem) {
    quarnel::testing::TempHome temp;
    const std::string r = temp.root.string();
    using quarnel::testing::ScopedEnv;
    // Declared after temp, so these objects are destroyed before it, in reverse order.
    ScopedEnv home("HOME", (r + "/home").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (r + "/config").c_str());
    ScopedEnv data("XDG_DATA_HOME", (r + "/data").c_str());
    ScopedEnv cache("XDG_CACHE_HOME", (r + "/cache").c_str());
    // A null value leaves the variable unset, so the appLog row checks the fallback to
    // .local/state under HOME.
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    // The trailing slash is deliberate: the "temp" row expects the folder without it.
    ScopedEnv tmp("TMPDIR", (r + "/tmp/").c_str());
    struct Case {
        const char* directory;
        std::string folder;
    };
    // data and localData name the same folder here, and so do their app versions. The app's own
    // folders add app.quarnel to the base folder, and appLog adds logs below that.
    const Case cases[] = {
        {"home", r + "/home"},
        {"config", r + "/config"},
        {"data", r + "/data"},
        {"localData", r + "/data"},
        {"cache", r + "/cache"},
        {"document", r + "/home/Documents"},
        {"download", r + "/home/Downloads"},
        {"desktop", r + "/home/Desktop"},
        {"picture", r + "/home/Pictures"},
        {"temp", r + "/tmp"},
        {"appConfig", r + "/config/app.quarnel"},
        {"appData", r + "/data/app.quarnel"},
        {"appLocalData", r + "/data/app.quarnel"},
        {"appCache", r + "/cache/app.quarnel"},
        {"appLog", r + "/home/.local/state/app.quarnel/logs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        auto folder = run("host:path.resolve_directory", {{"directory", c.directory}});
        ASSERT_TRUE(folder) << folder.error();
        EXPECT_EQ(folder.value(), json(c.folder).dump());
        // The result is normalized: "./" and the doubled slash vanish and ".." cancels b, leaving
        // a/c.txt. None of these folders or files has to exist.
        auto file = run("host:path.resolve_directory",
                        {{"directory", c.directory}, {"path", "./a//b/../c.txt"}});
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(file.value(), json(c.folder + "/a/c.txt").dump());
    }
    // A backslash is part of a name here, so this climbs nowhere.
    auto named = run("host:path.resolve_directory", {{"directory", "home"}, {"path", "..\\x"}});
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named.value(), json(r + "/home/..\\x").dump());
    // Checked last, so it covers every call above: one created folder would leave an entry in the
    // root.
    EXPECT_TRUE(std::filesystem::is_empty(temp.root));
}
#endif
