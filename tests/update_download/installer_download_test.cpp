// The installer download end to end: a real HTTPS server on 127.0.0.1, real files in a
// scratch temp folder, a real installer (a shell script) started at the end.
#include "update/download/installer_download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>

#include "loopback_https_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarnel::test::http_head;
using quarnel::test::HttpRequest;
using quarnel::test::LoopbackHttpsServer;
using quarnel::test::ResponseWriter;
using quarnel::update::CancelFlag;
using quarnel::update::download_installer;
using quarnel::update::DownloadSettings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

const fs::path kTlsDir = QUARNEL_TEST_CA_DIR;

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string gzip(std::string_view data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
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
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string os_text(int code) {
    return std::error_code(code, std::system_category()).message() + " (os error " +
           std::to_string(code) + ")";
}

// A shell script installer that writes its arguments, one per line, to `record`; padded
// with a comment to `size` bytes so tests can choose the body length. (It is started through
// a descriptor, so "$0" does not name the downloaded file.)
std::string recording_installer(const fs::path& record, std::size_t size = 0) {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n";
    if (size > script.size()) {
        std::string padding = "#";
        padding.resize(size - script.size() - 1, 'x');
        script += padding + "\n";
    }
    return script;
}

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "quarnel-download-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Outcome {
    quarnel::Expected<void, std::string> result;
    std::vector<std::uint32_t> progress;
};

// Serves `head` then `body` in one go.
quarnel::test::Handler respond(std::string head, std::string body = {}) {
    return [head = std::move(head), body = std::move(body)](
               const HttpRequest&, ResponseWriter& out) { out.write(head) && out.write(body); };
}

std::string content_length(std::size_t size) { return std::to_string(size); }

class InstallerDownloadTest : public ::testing::Test {
  protected:
    ScratchDir temp_;
    CancelFlag cancel_ = std::make_shared<std::atomic<bool>>(false);

    DownloadSettings settings() const {
        DownloadSettings s;
        s.extra_ca_file = (kTlsDir / "ca.pem").string();
        s.temp_dir = temp_.path();
        return s;
    }
    fs::path update_dir() const { return temp_.path() / "quarnel-updates"; }
    fs::path installer() const { return update_dir() / "quarnel-update.exe"; }
    fs::path installer_args() const { return update_dir() / "quarnel-update.exe.args"; }
    std::string installer_script(std::size_t size = 0) const {
        return recording_installer(installer_args(), size);
    }

    Outcome download(const std::string& url, const std::string& digest) {
        return download(url, digest, settings());
    }
    Outcome download(const std::string& url, const std::string& digest,
                     const DownloadSettings& with) {
        std::vector<std::uint32_t> progress;
        auto result =
            download_installer([&](std::uint32_t percent) { progress.push_back(percent); }, url,
                               digest, cancel_, with);
        return {std::move(result), std::move(progress)};
    }

    void plant_old_installer(std::string_view content = "old installer") {
        fs::create_directories(update_dir());
        fs::permissions(update_dir(), fs::perms::owner_all);
        write_file(installer(), content);
    }

    // The installer runs detached; give it a moment to write its record.
    std::string wait_for_installer_args() {
        for (int i = 0; i < 200 && !fs::exists(installer_args()); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(50ms);  // let it finish the write
        return read_file(installer_args());
    }
};

void expect_rising_then_100(const std::vector<std::uint32_t>& progress) {
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100u);
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_LT(progress[i - 1], progress[i]) << "at " << i;
    }
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_LE(progress[i], 99u);
    }
}

// ---------------------------------------------------------------------------------------
// The request and its head

TEST_F(InstallerDownloadTest, NotFoundNamesAddressAndStatusAndCreatesNoUpdateFolder) {
    LoopbackHttpsServer server(kTlsDir,
                               respond(http_head(404, {{"Content-Length", "9"}}), "not found"));
    auto url = server.url("/setup.exe");

    auto outcome = download(url, "");

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), url + ": status code 404");
    EXPECT_FALSE(fs::exists(update_dir()));
    EXPECT_THAT(outcome.progress, IsEmpty());
}

TEST_F(InstallerDownloadTest, RequestFailuresLeaveAnOlderInstallerAlone) {
    auto redirect_to = [](std::string location) {
        return respond(http_head(302, {{"Location", location}, {"Content-Length", "0"}}));
    };
    // /hop0 -> /hop1 -> ... : the n-th hop redirects to the next one.
    auto chain = [](const HttpRequest& request, ResponseWriter& out) {
        int hop = std::stoi(request.target.substr(4));
        out.write(http_head(
            301, {{"Location", "/hop" + std::to_string(hop + 1)}, {"Content-Length", "0"}}));
    };
    LoopbackHttpsServer redirects(kTlsDir, chain);
    LoopbackHttpsServer missing(kTlsDir, [&](const HttpRequest& request, ResponseWriter& out) {
        if (request.target == "/start.exe") {
            out.write(http_head(302, {{"Location", "/middle.exe"}, {"Content-Length", "0"}}));
        } else if (request.target == "/middle.exe") {
            out.write(http_head(301, {{"Location", "/gone.exe"}, {"Content-Length", "0"}}));
        } else {
            out.write(http_head(404, {{"Content-Length", "0"}}));
        }
    });
    LoopbackHttpsServer downgrade(kTlsDir, redirect_to("http://127.0.0.1:1/setup.exe"));
    LoopbackHttpsServer fine(kTlsDir, respond(http_head(200, {{"Content-Length", "2"}}), "ok"));
    auto refused_url =
        "https://127.0.0.1:" + std::to_string(quarnel::test::closed_loopback_port()) + "/setup.exe";
    DownloadSettings system_store_only = settings();
    system_store_only.extra_ca_file.clear();
    LoopbackHttpsServer silent(kTlsDir, [](const HttpRequest&, ResponseWriter& out) {
        out.pause(60s);  // never answers
    });
    DownloadSettings short_limit = settings();
    short_limit.total_timeout = 1s;

    struct Case {
        const char* name;
        std::string url;
        DownloadSettings settings;
        ::testing::Matcher<const std::string&> message;
    };
    const Case cases[] = {
        {"redirect chain ending in 404", missing.url("/start.exe"), settings(),
         ::testing::Eq(missing.url("/gone.exe") + ": status code 404 (redirected from " +
                       missing.url("/start.exe") + ")")},
        {"five redirects are followed, the sixth is not", redirects.url("/hop0"), settings(),
         StartsWith(redirects.url("/hop0") + ": Too Many Redirects: ")},
        {"nothing listens", refused_url, settings(),
         StartsWith(refused_url + ": Connection Failed: ")},
        {"certificate not trusted by the system store", fine.url("/setup.exe"), system_store_only,
         StartsWith(fine.url("/setup.exe") + ": Tls Failed: ")},
        {"no answer within the overall limit", silent.url("/setup.exe"), short_limit,
         StartsWith(silent.url("/setup.exe") + ": Timed Out: ")},
        {"redirect to plain http is followed", downgrade.url("/setup.exe"), settings(),
         StartsWith(downgrade.url("/setup.exe") + ": Connection Failed: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plant_old_installer();
        auto outcome = download(c.url, "", c.settings);
        ASSERT_FALSE(outcome.result);
        EXPECT_THAT(outcome.result.error(), c.message);
        EXPECT_EQ(read_file(installer()), "old installer");
        EXPECT_THAT(outcome.progress, IsEmpty());
    }
}

TEST_F(InstallerDownloadTest, FiveRedirectsAreFollowed) {
    std::string body = installer_script();
    LoopbackHttpsServer server(kTlsDir, [&](const HttpRequest& request, ResponseWriter& out) {
        int hop = std::stoi(request.target.substr(4));
        if (hop < 5) {
            out.write(http_head(
                302, {{"Location", "/hop" + std::to_string(hop + 1)}, {"Content-Length", "0"}}));
        } else {
            out.write(http_head(200, {{"Content-Length", content_length(body.size())}}) + body);
        }
    });

    auto outcome = download(server.url("/hop0"), sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
}

// ---------------------------------------------------------------------------------------
// Progress from the announced length

TEST_F(InstallerDownloadTest, AnnouncedLengthDrivesProgress) {
    struct Case {
        const char* name;
        std::optional<std::string> header;  // content-length as sent, or none
        std::size_t body_size;
        bool length_used;  // else: only the final 100
    };
    const Case cases[] = {
        {"no header", std::nullopt, 5000, false},
        {"plus sign", "+1000", 1000, true},
        {"above 64 bits", "18446744073709551616", 1000, false},
        {"exact", "70000", 70000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = installer_script(c.body_size);
        std::string head =
            c.header ? http_head(200, {{"Content-Length", *c.header}}) : http_head(200, {});
        LoopbackHttpsServer server(kTlsDir, respond(head, body));
        fs::remove_all(update_dir());

        auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

        ASSERT_TRUE(outcome.result) << outcome.result.error();
        EXPECT_EQ(read_file(installer()), body);
        if (c.length_used) {
            ASSERT_GE(outcome.progress.size(), 2u);
            EXPECT_EQ(outcome.progress[outcome.progress.size() - 2], 99u);
            expect_rising_then_100(outcome.progress);
        } else {
            EXPECT_THAT(outcome.progress, ElementsAre(100u));
        }
    }
}

TEST_F(InstallerDownloadTest, ZeroLengthBodyReportsOnly100) {
    LoopbackHttpsServer server(kTlsDir, respond(http_head(200, {{"Content-Length", "0"}})));

    auto outcome = download(server.url("/setup.exe"), sha256_hex(""));

    EXPECT_THAT(outcome.progress, ElementsAre(100u));
    // The empty file verifies, and then is no program.
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), os_text(ENOEXEC));
    EXPECT_EQ(fs::file_size(installer()), 0u);
}

// libcurl frames the body by content-length itself and refuses "-5" and ""; it would read
// "1e3" as 1, which we refuse too. Such a response fails as a bad header before any file work
// rather than downloading without progress.
TEST_F(InstallerDownloadTest, ContentLengthTheClientRefusesFailsTheRequest) {
    for (std::string header : {"-5", "", "1e3"}) {
        SCOPED_TRACE("content-length '" + header + "'");
        std::string body = installer_script(1000);
        LoopbackHttpsServer server(kTlsDir,
                                   respond(http_head(200, {{"Content-Length", header}}), body));
        auto url = server.url("/setup.exe");

        auto outcome = download(url, sha256_hex(body));

        ASSERT_FALSE(outcome.result);
        EXPECT_THAT(outcome.result.error(), StartsWith(url + ": Bad Header: "));
        EXPECT_FALSE(fs::exists(installer()));
    }
}

TEST_F(InstallerDownloadTest, FirstReadIsReportedEvenAtZeroPercentThenOncePerPercent) {
    std::string body = installer_script(1'000'000);
    LoopbackHttpsServer server(kTlsDir, [&](const HttpRequest&, ResponseWriter& out) {
        out.write(http_head(200, {{"Content-Length", content_length(body.size())}}));
        out.write(std::string_view(body).substr(0, 100));  // 0.01 %
        out.pause(300ms);
        out.write(std::string_view(body).substr(100));
    });

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    ASSERT_GE(outcome.progress.size(), 3u);
    EXPECT_EQ(outcome.progress.front(), 0u);
    EXPECT_EQ(outcome.progress[outcome.progress.size() - 2], 99u);
    EXPECT_LE(outcome.progress.size(), 101u);
    expect_rising_then_100(outcome.progress);
}

TEST_F(InstallerDownloadTest, GzipBodyLargerThanItsLengthHolds99ThenEndsWith100) {
    std::string body = installer_script(400'000);  // mostly padding: compresses well
    std::string packed = gzip(body);
    ASSERT_LT(packed.size() * 4, body.size());
    std::string request_head;
    LoopbackHttpsServer server(kTlsDir, [&](const HttpRequest& request, ResponseWriter& out) {
        request_head = request.head;
        out.write(http_head(200, {{"Content-Encoding", "gzip"},
                                  {"Content-Length", content_length(packed.size())}}) +
                  packed);
    });

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_THAT(request_head, HasSubstr("Accept-Encoding: gzip"));
    EXPECT_EQ(read_file(installer()), body);  // decoded, and the digest was of the decoded body
    ASSERT_GE(outcome.progress.size(), 2u);
    EXPECT_EQ(outcome.progress[outcome.progress.size() - 2], 99u);
    expect_rising_then_100(outcome.progress);
}

// ---------------------------------------------------------------------------------------
// Digest and launch

TEST_F(InstallerDownloadTest, VerifiedInstallerIsStartedWithSlashS) {
    std::string body = installer_script();
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));
    plant_old_installer();

    auto outcome = download(server.url("/setup.exe"), upper(sha256_hex(body)));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
    EXPECT_EQ(read_file(installer()), body);
    EXPECT_NE(fs::status(installer()).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(outcome.progress.back(), 100u);
}

TEST_F(InstallerDownloadTest, DigestProblemsDeleteTheDownloadAfterReporting100) {
    std::string body = installer_script(3000);
    std::string digest = sha256_hex(body);
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));
    struct Case {
        const char* name;
        std::string expected_digest;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", "missing update checksum"},
        {"trailing line break", digest + "\n", "checksum mismatch"},
        {"leading space", " " + digest, "checksum mismatch"},
        {"another file's digest", sha256_hex(body + "x"), "checksum mismatch"},
        {"truncated", digest.substr(0, 63), "checksum mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = download(server.url("/setup.exe"), c.expected_digest);
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error(), c.message);
        EXPECT_EQ(outcome.progress.back(), 100u);
        EXPECT_FALSE(fs::exists(installer()));
        EXPECT_FALSE(fs::exists(installer_args()));
    }
}

TEST_F(InstallerDownloadTest, LaunchFailureKeepsTheVerifiedFile) {
    std::string body = "MZ this is not a program for this system";
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), os_text(ENOEXEC));
    EXPECT_EQ(read_file(installer()), body);
}

TEST_F(InstallerDownloadTest, WhatStartsIsTheFileThatWasVerifiedEvenIfItsNameIsSwapped) {
    std::string body = installer_script();
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));
    // Between the end of the body and the launch, another program puts its own file under
    // the installer's name.
    std::string impostor = "#!/bin/sh\necho impostor > '" + installer_args().string() + "'\n";
    std::vector<std::uint32_t> progress;
    auto result = download_installer(
        [&](std::uint32_t percent) {
            progress.push_back(percent);
            if (percent != 100) return;
            fs::path swap = update_dir() / "swap";
            write_file(swap, impostor);
            fs::permissions(swap, fs::perms::owner_all);
            fs::rename(swap, installer());
        },
        server.url("/setup.exe"), sha256_hex(body), cancel_, settings());

    ASSERT_TRUE(result) << result.error();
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
             fs::permissions(update_dir(), fs::perms::owner_all);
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
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, update_dir());
         },
         "it is not a plain folder"},
    };
    std::string body = installer_script();
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(update_dir());
        fs::remove_all(elsewhere);
        c.plant();

        auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

        if (c.refusal.empty()) {
            ASSERT_TRUE(outcome.result) << outcome.result.error();
            EXPECT_EQ(wait_for_installer_args(), "/S\n");
            EXPECT_EQ(fs::status(update_dir()).permissions() & fs::perms::all,
                      fs::perms::owner_all);
        } else {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error(),
                      "refusing to use the folder " + update_dir().string() + ": " + c.refusal);
            EXPECT_FALSE(fs::exists(installer()));
            EXPECT_FALSE(fs::exists(elsewhere / "quarnel-update.exe"));
        }
    }
}

TEST_F(InstallerDownloadTest, UpdateFolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
    fs::create_directory(update_dir());
    fs::permissions(update_dir(), fs::perms::owner_all);
    ASSERT_EQ(::chown(update_dir().c_str(), 65534, 65534), 0);
    std::string body = installer_script();
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), "refusing to use the folder " + update_dir().string() +
                                          ": it belongs to another user");
    EXPECT_FALSE(fs::exists(installer()));
}

// ---------------------------------------------------------------------------------------
// Files on disk

TEST_F(InstallerDownloadTest, OldInstallerThatCannotBeDeletedStopsBeforeAnyByteIsWritten) {
    fs::create_directories(installer());  // a non-empty folder where the file goes
    write_file(installer() / "keep", "kept");
    std::string body = installer_script();
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_THAT(outcome.result.error(), MatchesRegex(".+ \\(os error [0-9]+\\)"));
    EXPECT_THAT(outcome.result.error(),
                ::testing::AnyOf(os_text(ENOTEMPTY), os_text(EEXIST), os_text(EISDIR)));
    EXPECT_EQ(read_file(installer() / "keep"), "kept");
    EXPECT_THAT(outcome.progress, IsEmpty());
}

TEST_F(InstallerDownloadTest, BodyFailuresKeepThePartialFile) {
    constexpr std::size_t kAnnounced = 1'000'000;
    const std::string chunk(50'000, 'a');
    struct Case {
        const char* name;
        std::chrono::milliseconds total_timeout;
        std::function<void(ResponseWriter&)> after_first_chunk;
        ::testing::Matcher<const std::string&> message;
    };
    const Case cases[] = {
        {"server stalls mid-body past the overall limit", 2s,
         [](ResponseWriter& out) { out.pause(60s); }, ::testing::Eq("timed out reading response")},
        {"data keeps trickling past the overall limit", 2s,
         [&](ResponseWriter& out) {
             while (out.pause(100ms) && out.write(std::string_view(chunk).substr(0, 1000))) {
             }
         },
         ::testing::Eq("timed out reading response")},
        {"server hangs up mid-body", 60s, [](ResponseWriter&) {}, HasSubstr("transfer closed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpsServer server(kTlsDir, [&](const HttpRequest&, ResponseWriter& out) {
            out.write(http_head(200, {{"Content-Length", content_length(kAnnounced)}}) + chunk);
            c.after_first_chunk(out);
        });
        auto with = settings();
        with.total_timeout = c.total_timeout;

        auto outcome = download(server.url("/setup.exe"), std::string(64, '0'), with);

        ASSERT_FALSE(outcome.result);
        EXPECT_THAT(outcome.result.error(), c.message);
        ASSERT_TRUE(fs::exists(installer()));
        auto size = fs::file_size(installer());
        EXPECT_GE(size, chunk.size());
        EXPECT_LT(size, kAnnounced);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_LT(outcome.progress.back(), 100u);
    }
}

// The file-size limit makes the kernel refuse writes past it, as a full disk would.
TEST_F(InstallerDownloadTest, WriteFailureEndsWithTheSystemTextAndKeepsThePartialFile) {
    constexpr rlim_t kLimit = 300'000;
    std::string body = installer_script(1'000'000);
    LoopbackHttpsServer server(
        kTlsDir, respond(http_head(200, {{"Content-Length", content_length(body.size())}}), body));
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = kLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), os_text(EFBIG));
    EXPECT_EQ(fs::file_size(installer()), kLimit);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_LT(outcome.progress.back(), 100u);
}

// ---------------------------------------------------------------------------------------
// Cancel

TEST_F(InstallerDownloadTest, CancelDuringTheRequestEndsSilentlyWithoutAFile) {
    std::string body = installer_script(200'000);
    LoopbackHttpsServer server(kTlsDir, [&](const HttpRequest&, ResponseWriter& out) {
        cancel_->store(true);  // the page cancels while the request is under way
        out.pause(300ms);
        out.write(http_head(200, {{"Content-Length", content_length(body.size())}}) + body);
    });
    plant_old_installer();

    auto outcome = download(server.url("/setup.exe"), sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_THAT(outcome.progress, IsEmpty());
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_FALSE(fs::exists(installer_args()));
    EXPECT_TRUE(cancel_->load());  // the flag is only read
}

TEST_F(InstallerDownloadTest, CancelDuringTheBodyEndsSilentlyWithoutAFile) {
    constexpr std::size_t kAnnounced = 2'000'000;
    const std::string chunk(100'000, 'a');
    struct Case {
        const char* name;
        bool more_data_follows;  // else the server stalls until the test ends
    };
    for (const Case c : {Case{"data keeps coming", true}, Case{"a read is waiting", false}}) {
        SCOPED_TRACE(c.name);
        cancel_->store(false);
        LoopbackHttpsServer server(kTlsDir, [&](const HttpRequest&, ResponseWriter& out) {
            out.write(http_head(200, {{"Content-Length", content_length(kAnnounced)}}) + chunk);
            out.pause(200ms);
            cancel_->store(true);
            if (c.more_data_follows) {
                while (out.write(chunk)) {
                }
            } else {
                out.pause(60s);
            }
        });

        auto outcome = download(server.url("/setup.exe"), std::string(64, '0'));

        ASSERT_TRUE(outcome.result) << outcome.result.error();
        EXPECT_FALSE(fs::exists(installer()));
        for (auto percent : outcome.progress) {
            EXPECT_LT(percent, 100u);  // never the end-of-body 100
        }
    }
}

}  // namespace
