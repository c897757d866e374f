// Download cases that need Windows means to set up.
#include <windows.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "download_test_support.hpp"
#include "platform/process_launch.hpp"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

// Another process (here: another handle) still holds the old installer open without letting
// it be deleted, as a running older installer would.
TEST_F(InstallerDownloadTest, OldInstallerHeldOpenStopsWithTheSystemText) {
    plant_old_installer();
    std::unique_ptr<void, HandleCloser> held(::CreateFileW(installer().c_str(), GENERIC_READ,
                                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);

    auto outcome = download(url, sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_THAT(outcome.result.error(),
                ::testing::AllOf(::testing::HasSubstr(" (os error "), ::testing::EndsWith(")")));
    held.reset();
    EXPECT_EQ(read_file(installer()), "old installer");
    EXPECT_THAT(outcome.progress, ::testing::IsEmpty());
}

// WinHTTP's own unknown-authority check is relaxed when extra certificates are given; the
// chain must then end at one of them. The server's own certificate is no authority.
TEST_F(InstallerDownloadTest, ExtraCertificatesTrustOnlyChainsEndingAtOneOfThem) {
    auto url = serve("/setup.exe", http_head(200, {{"Content-Length", "2"}}), "ok");
    plant_old_installer();
    auto with = settings();
    with.extra_ca_file = (build_path(QUARNEL_TEST_CA_DIR) / "server.pem").string();

    auto outcome = download(url, "", with);

    ASSERT_FALSE(outcome.result);
    EXPECT_THAT(outcome.result.error(), ::testing::StartsWith(url + ": Tls Failed: "));
    EXPECT_EQ(read_file(installer()), "old installer");
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// CreateProcessW with "<path>" /S: the quotes keep a path with spaces one word, and the
// path reaches the system as UTF-16.
TEST(StartDetachedProcessWin, StartsAProgramWhosePathHasSpacesAndNonAsciiLetters) {
    ScratchDir temp;
    auto folder = temp.path() / L"Program Files \u00e9\u20ac";
    fs::create_directories(folder);
    auto program = folder / L"setup \u00fc.exe";
    write_file(program, recording_installer());
    auto record = program;
    record += ".args";

    auto started = platform::start_detached_process(program, "/S");

    ASSERT_TRUE(started) << started.error();
    for (int i = 0; i < 400 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read_file(record), "/S\n");
}

TEST(StartDetachedProcessWin, AMissingProgramGivesTheSystemText) {
    ScratchDir temp;
    auto started = platform::start_detached_process(temp.path() / "missing.exe", "/S");
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error(),
        std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()).message() + " (os error 2)");
}

}  // namespace
}  // namespace quarnel::test
