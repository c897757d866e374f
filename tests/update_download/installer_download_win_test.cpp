// Download cases that need Windows means to set up.
#include <windows.h>

#include "download_test_support.hpp"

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

}  // namespace
}  // namespace quarnel::test
