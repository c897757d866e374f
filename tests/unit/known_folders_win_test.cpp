// The user's folders as the shell's known-folder calls name them (these run under Wine too).
#include <windows.h>
//
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/known_folders.hpp"

using quarnel::platform::KnownFolder;

TEST(KnownFoldersWin, EachFolderIsItsKnownFolder) {
    struct Case {
        KnownFolder folder;
        const KNOWNFOLDERID& id;
        const char* name;
    };
    // Several folders share one id: config and data are both the roaming folder, while local_data,
    // cache and state are all the local one.
    const Case cases[] = {
        {KnownFolder::home, FOLDERID_Profile, "home"},
        {KnownFolder::config, FOLDERID_RoamingAppData, "config"},
        {KnownFolder::data, FOLDERID_RoamingAppData, "data"},
        {KnownFolder::local_data, FOLDERID_LocalAppData, "local_data"},
        {KnownFolder::cache, FOLDERID_LocalAppData, "cache"},
        {KnownFolder::state, FOLDERID_LocalAppData, "state"},
        {KnownFolder::documents, FOLDERID_Documents, "documents"},
        {KnownFolder::downloads, FOLDERID_Downloads, "downloads"},
        {KnownFolder::desktop, FOLDERID_Desktop, "desktop"},
        {KnownFolder::pictures, FOLDERID_Pictures, "pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PWSTR raw = nullptr;
        ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(c.id, 0, nullptr, &raw)));
        // The shell allocates the string and the caller must free it, so the text is copied before
        // CoTaskMemFree makes raw invalid.
        std::wstring expected(raw);
        ::CoTaskMemFree(raw);
        auto found = quarnel::platform::known_folder(c.folder);
        // This has to be an ASSERT: the checks after it dereference found, which must not happen
        // when it is empty.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->wstring(), expected);
        EXPECT_TRUE(found->is_absolute());
    }
}
