/*
 * Implements what the download tests stand on: hashing, gzip and file helpers, the scratch
 * folder's life, and the fixture's path from a scripted response to a recorded outcome. A typical
 * test registers a response with serve, runs download against it while the percentages are
 * collected, and then waits for the record the started installer writes. Downloads within one test
 * share the scratch folder, the server and the cancel flag, so a later one sees what an earlier
 * one left unless the test resets it.
 */
#include "download_test_support.hpp"

#include <zlib.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "update/download/sha256_digest.hpp"

namespace quarnel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string sha256_hex(std::string_view data) {
    update::Sha256Digest digest;
    digest.add(std::as_bytes(std::span(data.data(), data.size())));
    return digest.finish_hex();
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string gzip(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // wrapper, as Content-Encoding: gzip requires.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives an upper limit for the packed size, so the single Z_FINISH call has room
    // to complete; the string is cut to the real size afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that can't be opened adds nothing here, so it reads as an empty string rather than an
    // error.
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view content) {
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

std::string content_length(std::size_t size) { return std::to_string(size); }

ScratchDir::ScratchDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            fs::temp_directory_path() / ("quarnel-download-test-" + std::to_string(random()));
        // False means the name is already taken, so the loop draws another number; other errors
        // throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no scratch folder");
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps the destructor from throwing when something can't be deleted.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

update::DownloadSettings InstallerDownloadTest::settings() const {
    update::DownloadSettings s;
    // The loopback server's certificate is accepted through this extra CA; a test that clears the
    // setting gets a TLS failure.
    s.extra_ca_file = (build_path(QUARNEL_TEST_CA_DIR) / "ca.pem").string();
    s.temp_dir = temp_.path();
    s.user_agent = "Quarnel/0.0.1-test";
#ifdef QUARNEL_TEST_PUBLISHER_SHA256
    s.publisher = {QUARNEL_TEST_PUBLISHER_SHA256, "Quarnel test publisher", true};
#endif
    return s;
}

std::string InstallerDownloadTest::serve(const std::string& target, std::string head,
                                         std::string body) {
    server_->route(target, {send(std::move(head) + body)});
    return server_->url(target);
}

Outcome InstallerDownloadTest::download(const std::string& url, const std::string& digest,
                                        const update::DownloadSettings& with,
                                        const std::function<void(std::uint32_t)>& on_progress) {
    std::vector<std::uint32_t> progress;
    // Must come before the download, because the installer is started inside that call.
    record_installer_arguments_to(installer_args());
    auto result = update::download_installer(
        [&](std::uint32_t percent) {
            progress.push_back(percent);
            if (on_progress) on_progress(percent);
        },
        url, digest, cancel_, with);
    return {std::move(result), std::move(progress)};
}

void InstallerDownloadTest::remove_update_dir() {
    std::error_code error;
    // Up to 200 tries 50 ms apart, about 10 seconds. A folder that doesn't exist counts as
    // removed.
    for (int i = 0; i < 200; ++i) {
        fs::remove_all(update_dir(), error);
        if (!error) return;
        std::this_thread::sleep_for(50ms);
    }
    FAIL() << "cannot remove " << update_dir() << ": " << error.message();
}

void InstallerDownloadTest::plant_old_installer(std::string_view content) {
    fs::create_directories(update_dir());
    // Set explicitly because the umask may leave a new folder writable by the group, which the
    // downloader refuses.
    fs::permissions(update_dir(), fs::perms::owner_all);
    write_file(installer(), content);
}

std::string InstallerDownloadTest::wait_for_installer_args() {
    // Gives up after about 20 seconds; the missing record then reads as "" and the caller's
    // comparison fails.
    for (int i = 0; i < 400 && !fs::exists(installer_args()); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(50ms);  // let a shell script finish its write
    return read_file(installer_args());
}

void expect_rising_then_100(const std::vector<std::uint32_t>& progress) {
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);
    // Stops before the last entry, which is checked above: for 0, 50, 99, 100 it compares 0 with
    // 50 and 50 with 99.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_LT(progress[i - 1], progress[i]) << "at " << i;
    }
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_LE(progress[i], 99u);
    }
}

}  // namespace quarnel::test
