// The user's folders from the XDG variables and xdg-user-dirs' file, in a fresh folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/known_folders.hpp"
#include "scoped_env_posix.hpp"
#include "test_app.hpp"

using quarnel::platform::known_folder;
using quarnel::platform::KnownFolder;
using quarnel::testing::ScopedEnv;

namespace {
// A folder that can't be found becomes the text "(none)", which no expected path here spells, so
// an empty result fails the comparison with a readable message instead of being dereferenced.
std::string folder_text(KnownFolder folder) {
    auto found = known_folder(folder);
    return found ? found->string() : "(none)";
}
}  // namespace

TEST(KnownFolders, BaseFoldersAreAbsoluteXdgVariablesElseTheirPlaceInHome) {
    struct Case {
        const char* value;  // every XDG_*_HOME
        const char* home;
        std::string config, data, cache, state;
    };
    // An absolute value is used as it stands, with nothing added to it. A relative, empty or unset
    // one counts as no value, and the folder falls back to its place under HOME: "relative" with
    // "/h" gives "/h/.config".
    const Case cases[] = {
        {"/x", "/h", "/x", "/x", "/x", "/x"},
        {"relative", "/h", "/h/.config", "/h/.local/share", "/h/.cache", "/h/.local/state"},
        {"", "/h", "/h/.config", "/h/.local/share", "/h/.cache", "/h/.local/state"},
        {nullptr, "/h", "/h/.config", "/h/.local/share", "/h/.cache", "/h/.local/state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv home("HOME", c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        ScopedEnv data("XDG_DATA_HOME", c.value);
        ScopedEnv cache("XDG_CACHE_HOME", c.value);
        ScopedEnv state("XDG_STATE_HOME", c.value);
        EXPECT_EQ(folder_text(KnownFolder::home), c.home);
        EXPECT_EQ(folder_text(KnownFolder::config), c.config);
        EXPECT_EQ(folder_text(KnownFolder::data), c.data);
        // Here local_data has no variable of its own: it must follow XDG_DATA_HOME just as data
        // does.
        EXPECT_EQ(folder_text(KnownFolder::local_data), c.data);
        EXPECT_EQ(folder_text(KnownFolder::cache), c.cache);
        EXPECT_EQ(folder_text(KnownFolder::state), c.state);
    }
}

// The three stages share one home and build on what the earlier ones left on disk, so their order
// matters: the defaults can only be checked before the first user-dirs.dirs is written.
TEST(KnownFolders, UserFoldersComeFromUserDirsInTheConfigFolderElseHome) {
    quarnel::testing::TempHome temp;
    const std::string home = (temp.root / "home").string();
    ScopedEnv home_env("HOME", home.c_str());
    // With no value of its own the config folder is home/.config, where the file is written below.
    // A value inherited from the environment would send the lookup elsewhere.
    ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);

    auto expect_all = [](const std::string& documents, const std::string& downloads,
                         const std::string& desktop, const std::string& pictures) {
        EXPECT_EQ(folder_text(KnownFolder::documents), documents);
        EXPECT_EQ(folder_text(KnownFolder::downloads), downloads);
        EXPECT_EQ(folder_text(KnownFolder::desktop), desktop);
        EXPECT_EQ(folder_text(KnownFolder::pictures), pictures);
    };
    {
        SCOPED_TRACE("no user-dirs.dirs");
        expect_all(home + "/Documents", home + "/Downloads", home + "/Desktop", home + "/Pictures");
    }
    std::filesystem::create_directories(temp.root / "home/.config");
    // The unnamed stream closes at the end of the statement, so the text is on disk before any
    // lookup. The later XDG_DOCUMENTS_DIR line wins, though it is indented, and its \" is read as
    // a plain quote. None of the four pictures lines counts: $HOMEWORK isn't $HOME, one value has
    // no quotes, one is relative and one never closes its quote.
    std::ofstream(temp.root / "home/.config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\n"
           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
           "XDG_DOWNLOAD_DIR=\"/srv/down loads\"\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
           "  XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
           "XDG_PICTURES_DIR=\"$HOMEWORK/p\"\n"
           "XDG_PICTURES_DIR=pictures\n"
           "XDG_PICTURES_DIR=\"pictures\"\n"
           "XDG_PICTURES_DIR=\"/unterminated\n";
    {
        SCOPED_TRACE("user-dirs.dirs in ~/.config");
        expect_all(home + "/My \"Docs\"", "/srv/down loads", home + "/Schreibtisch",
                   home + "/Pictures");
    }
    // The file is looked for in the config folder, wherever XDG_CONFIG_HOME puts it.
    std::filesystem::create_directories(temp.root / "elsewhere");
    // Only pictures is named, so documents going back to its default below shows that the file
    // still lying in ~/.config is no longer read. A bare $HOME is the home folder itself.
    std::ofstream(temp.root / "elsewhere/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME\"\n";
    ScopedEnv moved("XDG_CONFIG_HOME", (temp.root / "elsewhere").c_str());
    {
        SCOPED_TRACE("user-dirs.dirs in $XDG_CONFIG_HOME");
        expect_all(home + "/Documents", home + "/Downloads", home + "/Desktop", home);
    }
}
