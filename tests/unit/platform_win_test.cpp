// Platform services checked with Win32 means (these run under Wine too).
#include <windows.h>
//
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "platform/atomic_file.hpp"
#include "platform/known_folders.hpp"
#include "platform/temp_dir.hpp"
#include "platform/thread.hpp"
#include "platform/utf16_win.hpp"

namespace {

namespace fs = std::filesystem;

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Removes a tree whatever the length of its paths (std::filesystem stops at MAX_PATH here).
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
}

fs::path scratch_folder() {
    std::random_device random;
    fs::path path;
    do {
        path = fs::temp_directory_path() / ("quarnel-platform-win-" + std::to_string(random()));
    } while (!fs::create_directory(path));
    return path;
}

TEST(TempDirWin, IsWhatTheSystemNamesForTemporaryFiles) {
    wchar_t expected[MAX_PATH + 2] = {};
    DWORD length = ::GetTempPathW(MAX_PATH + 2, expected);
    ASSERT_GT(length, 0u);
    auto dir = quarnel::platform::temp_dir();
    ASSERT_TRUE(dir) << dir.error();
    // GetTempPath2W differs from GetTempPathW only for processes running as SYSTEM.
    EXPECT_EQ(dir->wstring(), std::wstring(expected, length));
}

TEST(KnownFolderWin, RoamingAppDataIsTheShellsFolder) {
    PWSTR raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw)));
    std::wstring expected(raw);
    ::CoTaskMemFree(raw);
    auto dir = quarnel::platform::roaming_app_data_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->wstring(), expected);
    EXPECT_TRUE(fs::is_directory(*dir));
}

TEST(SizedThreadWin, ReservesTheRequestedStackAndNamesTheThread) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    std::wstring name;
    auto ran = quarnel::platform::run_on_sized_thread("app-description", 8 * 1024 * 1024, [&] {
        ::GetCurrentThreadStackLimits(&low, &high);
        using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        auto get_description = quarnel::platform::system_procedure<GetThreadDescriptionFn>(
            L"kernel32.dll", "GetThreadDescription");
        PWSTR text = nullptr;
        if (get_description && SUCCEEDED(get_description(::GetCurrentThread(), &text)) && text) {
            name = text;
            ::LocalFree(text);
        }
    });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(high - low, 8u * 1024 * 1024);
    EXPECT_EQ(name, L"app-description");
}

TEST(AtomicFileWin, AReplaceRefusedByAnOpenHandleKeepsTheOldFile) {
    fs::path folder = scratch_folder();
    fs::path file = folder / "channel.json";
    std::ofstream(file) << "old";
    {
        // Opened without FILE_SHARE_DELETE: nothing may be renamed over it meanwhile.
        UniqueHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
        auto written = quarnel::platform::write_file_atomically(file, "new");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
    }
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(AtomicFileWin, PathsLongerThanMaxPathWork) {
    fs::path folder = scratch_folder();
    fs::path deep = folder;
    while (deep.wstring().size() < MAX_PATH + 40) deep /= std::wstring(40, L'd');
    fs::create_directories(quarnel::platform::long_path(deep));
    fs::path file = deep / L"channel-\u00e9\u20ac.json";
    ASSERT_GT(file.wstring().size(), static_cast<std::size_t>(MAX_PATH));

    auto written = quarnel::platform::write_file_atomically(file, "long");
    ASSERT_TRUE(written) << written.error();
    std::ifstream in(fs::path(quarnel::platform::long_path(file)), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "long");
    in.close();
    remove_tree(L"\\\\?\\" + folder.wstring());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(Utf16Win, ConvertsBothWaysAtTheApiEdge) {
    const std::string text = "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::wstring wide = L"plain \u00e9 \u20ac \U0001F600";
    EXPECT_EQ(quarnel::platform::to_utf16(text), wide);
    EXPECT_EQ(quarnel::platform::to_utf8(wide), text);
    EXPECT_EQ(quarnel::platform::to_utf16(""), L"");
}

TEST(LongPathWin, PrefixesOnlyAbsolutePathsBeyondMaxPath) {
    using quarnel::platform::long_path;
    std::wstring tail(300, L'a');
    EXPECT_EQ(long_path(L"C:\\short\\file"), L"C:\\short\\file");
    EXPECT_EQ(long_path(L"C:/" + tail), L"\\\\?\\C:\\" + tail);
    EXPECT_EQ(long_path(L"\\\\server\\share\\" + tail), L"\\\\?\\UNC\\server\\share\\" + tail);
    EXPECT_EQ(long_path(L"relative\\" + tail), L"relative\\" + tail);
    EXPECT_EQ(long_path(L"\\\\?\\C:\\" + tail), L"\\\\?\\C:\\" + tail);
}

}  // namespace
