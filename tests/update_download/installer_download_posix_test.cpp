// Download cases that need POSIX means to set up.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include "download_test_support.hpp"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// Builds the expected error in the downloader's own form: the system's text for the code, then the
// number, as in "... (os error 2)".
std::string os_text(int code) {
    return std::error_code(code, std::system_category()).message() + " (os error " +
           std::to_string(code) + ")";
}

// The file-size limit makes the kernel refuse writes past it, as a full disk would.
TEST_F(InstallerDownloadTest, WriteFailureEndsWithTheSystemTextAndKeepsThePartialFile) {
    // Well below the 1,000,000 byte body, so the write fails in the middle of the download.
    constexpr rlim_t kLimit = 300'000;
    std::string body = recording_installer(1'000'000);
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    // By default this signal ends the process. Ignoring it lets the write return EFBIG, which the
    // downloader can report.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    limit.rlim_cur = kLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);

    auto outcome = download(url, sha256_hex(body));

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    // The first assertion comes after the limit and the handler are restored, because a failing
    // ASSERT leaves the test at once and later tests in this process would inherit both.
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), os_text(EFBIG));
    // The kernel still accepts the bytes that fit, so the file that is kept ends exactly at the
    // limit.
    EXPECT_EQ(fs::file_size(installer()), kLimit);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_LT(outcome.progress.back(), 100u);
}

TEST_F(InstallerDownloadTest, WhatStartsIsTheFileThatWasVerifiedEvenIfItsNameIsSwapped) {
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    // Between the end of the body and the launch, another program puts its own file under
    // the installer's name.
    std::string impostor = "#!/bin/sh\necho impostor > '" + installer_args().string() + "'\n";

    auto outcome = download(url, sha256_hex(body), settings(), [&](std::uint32_t percent) {
        // The 100 is reported when the body is complete but before the launch, which makes it the
        // moment to swap the file.
        if (percent != 100) return;
        fs::path swap = update_dir() / "swap";
        write_file(swap, impostor);
        fs::permissions(swap, fs::perms::owner_all);
        // The rename points the name at another file in one step and leaves the downloaded file
        // itself untouched. A launch that went by name would now run the impostor.
        fs::rename(swap, installer());
    });

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    // Both scripts write to the same record, so its content tells which one ran: "/S" or
    // "impostor".
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
}

TEST_F(InstallerDownloadTest, UpdateFolderIsPrivateAndAForeignOneIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> plant;  // what is there before the download
        std::string refusal;          // empty: the download goes ahead
    };
    const fs::path elsewhere = temp_.path() / "elsewhere";
    const Case cases[] = {
        {"missing", [] {}, ""},
        {"own and private",
         [&] {
             fs::create_directory(update_dir());
             // Permissions are set in a separate step because the umask would otherwise decide
             // part of them.
             fs::permissions(update_dir(), fs::perms::owner_all);
         },
         ""},
        {"own, others may read and enter it",
         [&] {
             fs::create_directory(update_dir());
             fs::permissions(update_dir(), fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
         },
         ""},
        {"writable by everyone",
         [&] {
             fs::create_directory(update_dir());
             fs::permissions(update_dir(), fs::perms::all);
         },
         "other users may write to it"},
        {"writable by the group",
         [&] {
             fs::create_directory(update_dir());
             fs::permissions(update_dir(), fs::perms::owner_all | fs::perms::group_all);
         },
         "other users may write to it"},
        {"a link to another folder",
         [&] {
             fs::create_directory(elsewhere, temp_.path());
             // The link's target is private and owned by the user, so being a link is the one
             // ground left for refusal.
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, update_dir());
         },
         "it is not a plain folder"},
        {"a file in its place", [&] { write_file(update_dir(), "x"); }, "it is not a plain folder"},
    };
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link without following it, so the folder behind the link has to be
        // removed separately.
        fs::remove_all(update_dir());
        fs::remove_all(elsewhere);
        c.plant();

        auto outcome = download(url, sha256_hex(body));

        if (c.refusal.empty()) {
            ASSERT_TRUE(outcome.result) << outcome.result.error();
            EXPECT_EQ(wait_for_installer_args(), "/S\n");
            // The readable folder is accepted but must end up owner-only, so the downloader has to
            // tighten an existing folder as well as create new ones privately.
            EXPECT_EQ(fs::status(update_dir()).permissions() & fs::perms::all,
                      fs::perms::owner_all);
        } else {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error(),
                      "refusing to use the folder " + update_dir().string() + ": " + c.refusal);
            EXPECT_FALSE(fs::exists(installer()));
            // Shows that nothing was written through the link before the refusal.
            EXPECT_FALSE(fs::exists(elsewhere / "quarnel-update.exe"));
        }
    }
}

TEST_F(InstallerDownloadTest, UpdateFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
    fs::create_directory(update_dir());
    fs::permissions(update_dir(), fs::perms::owner_all);
    // The folder is otherwise private, so its owner is the only thing wrong with it. Root could
    // write there anyway, which means the refusal must come from an ownership check and not from a
    // failed write.
    ASSERT_EQ(::chown(update_dir().c_str(), 65534, 65534), 0);
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);

    auto outcome = download(url, sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), "refusing to use the folder " + update_dir().string() +
                                          ": it belongs to another user");
    EXPECT_FALSE(fs::exists(installer()));
}

}  // namespace
}  // namespace quarnel::test
