// Download cases that need POSIX means to set up.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <system_error>

#include "download_test_support.hpp"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

std::string os_text(int code) {
    return std::error_code(code, std::system_category()).message() + " (os error " +
           std::to_string(code) + ")";
}

// The file-size limit makes the kernel refuse writes past it, as a full disk would.
TEST_F(InstallerDownloadTest, WriteFailureEndsWithTheSystemTextAndKeepsThePartialFile) {
    constexpr rlim_t kLimit = 300'000;
    std::string body = recording_installer(1'000'000);
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = kLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);

    auto outcome = download(url, sha256_hex(body));

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), os_text(EFBIG));
    EXPECT_EQ(fs::file_size(installer()), kLimit);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_LT(outcome.progress.back(), 100u);
}

}  // namespace
}  // namespace quarnel::test
