// The installer download end to end, on every HTTP backend: a real HTTPS server on loopback,
// real files in a scratch temp folder, a real stand-in installer started at the end.
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "download_test_support.hpp"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using update::DownloadSettings;

#ifndef _WIN32
std::string errno_text(int code) {
    return std::error_code(code, std::generic_category()).message() + " (os error " +
           std::to_string(code) + ")";
}
#endif

std::string hop_target(int hop) { return "/hop" + std::to_string(hop); }

// Other tests take their expected digests from sha256_hex, so fixed values are needed here to
// catch a fault that would be the same on both sides. The inputs cover no data, less than one
// 64-byte block, and 1,000,000 bytes, which is exactly 15,625 blocks and leaves the padding a
// block of its own.
TEST(Sha256Digest, KnownAnswers) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(std::string(1'000'000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---------------------------------------------------------------------------------------
// The request and its head

TEST_F(InstallerDownloadTest, NotFoundNamesAddressAndStatusAndCreatesNoUpdateFolder) {
    auto url = serve("/setup.exe", http_head(404, {{"Content-Length", "9"}}), "not found");

    // The empty digest would be an error of its own, but the status has to be reported first.
    auto outcome = download(url, "");

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), url + ": status code 404");
    // The folder may be created only after the status is known to be good.
    EXPECT_FALSE(fs::exists(update_dir()));
    EXPECT_THAT(outcome.progress, IsEmpty());
}

// These failures happen before any file work, so an installer left by an earlier update must
// survive them. That differs from a cancel or a failed digest, after which no installer is left.
TEST_F(InstallerDownloadTest, RequestFailuresLeaveAnOlderInstallerAlone) {
    // /hop0 -> /hop1 -> ... -> /hop6: one redirect more than is followed.
    for (int hop = 0; hop < 6; ++hop) {
        // The Location holds only a path, so the client has to resolve it against the address it
        // is at.
        serve(hop_target(hop),
              http_head(301, {{"Location", hop_target(hop + 1)}, {"Content-Length", "0"}}));
    }
    serve("/start.exe", http_head(302, {{"Location", "/middle.exe"}, {"Content-Length", "0"}}));
    serve("/middle.exe", http_head(301, {{"Location", "/gone.exe"}, {"Content-Length", "0"}}));
    serve("/gone.exe", http_head(404, {{"Content-Length", "0"}}));
    // Nothing has to listen at the target: the scheme alone must stop the redirect, and an attempt
    // to connect would give a different message.
    serve("/downgrade.exe",
          http_head(302, {{"Location", "http://127.0.0.1:1/setup.exe"}, {"Content-Length", "0"}}));
    auto fine = serve("/fine.exe", http_head(200, {{"Content-Length", "2"}}), "ok");
    server_->route("/silent.exe", {hold()});
    auto refused_url = "https://127.0.0.1:" + std::to_string(unused_loopback_port()) + "/setup.exe";
    DownloadSettings system_store_only = settings();
    // Without the test CA only the system's certificates count, and the loopback server's isn't
    // among them.
    system_store_only.extra_ca_file.clear();
    DownloadSettings short_limit = settings();
    // Short enough to keep the test quick, since the silent server never answers.
    short_limit.total_timeout = 1s;

    struct Case {
        const char* name;
        std::string url;
        DownloadSettings settings;
        ::testing::Matcher<const std::string&> message;
    };
    // Messages start with an address. A bad status names the place where the chain ended and adds
    // where it began, while too many redirects names the address first asked for, /hop0, and not
    // the hop where the client gave up.
    const Case cases[] = {
        {"redirect chain ending in 404", server_->url("/start.exe"), settings(),
         ::testing::Eq(server_->url("/gone.exe") + ": status code 404 (redirected from " +
                       server_->url("/start.exe") + ")")},
        {"five redirects are followed, the sixth is not", server_->url(hop_target(0)), settings(),
         StartsWith(server_->url(hop_target(0)) + ": Too Many Redirects: ")},
        {"nothing listens", refused_url, settings(),
         StartsWith(refused_url + ": Connection Failed: ")},
        {"certificate not trusted by the system store", fine, system_store_only,
         StartsWith(fine + ": Tls Failed: ")},
        {"no answer within the overall limit", server_->url("/silent.exe"), short_limit,
         StartsWith(server_->url("/silent.exe") + ": Timed Out: ")},
        {"redirect to plain http is refused", server_->url("/downgrade.exe"), settings(),
         ::testing::Eq(server_->url("/downgrade.exe") +
                       ": Insecure Redirect: refusing to follow a redirect to "
                       "http://127.0.0.1:1/setup.exe: only https is followed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted again for each case, so the check below doesn't depend on what the previous case
        // did to the file.
        plant_old_installer();
        auto outcome = download(c.url, "", c.settings);
        ASSERT_FALSE(outcome.result);
        EXPECT_THAT(outcome.result.error(), c.message);
        EXPECT_EQ(read_file(installer()), "old installer");
        EXPECT_THAT(outcome.progress, IsEmpty());
    }
}

TEST_F(InstallerDownloadTest, FiveRedirectsAreFollowed) {
    std::string body = recording_installer();
    // /hop0 to /hop4 redirect and /hop5 serves the file, which makes five redirects. The chain in
    // the test above has one more and fails, so together they fix the limit from both sides.
    for (int hop = 0; hop < 5; ++hop) {
        serve(hop_target(hop),
              http_head(302, {{"Location", hop_target(hop + 1)}, {"Content-Length", "0"}}));
    }
    serve(hop_target(5), http_head(200, {{"Content-Length", content_length(body.size())}}), body);

    auto outcome = download(server_->url(hop_target(0)), sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
}

// ---------------------------------------------------------------------------------------
// Progress from the announced length

TEST_F(InstallerDownloadTest, AnnouncedLengthDrivesProgress) {
    struct Case {
        const char* name;
        std::size_t body_size;
        // content-length as sent for the body, or none
        std::function<std::optional<std::string>(std::size_t)> header;
        bool length_used;  // else: only the final 100
    };
    // A length drives progress only if it parses to a non-zero 64-bit number. "+1000" does;
    // 18446744073709551616 is one too large, so the download still succeeds but reports nothing
    // before the final 100.
    const Case cases[] = {
        {"no header", 5000, [](std::size_t) { return std::nullopt; }, false},
        {"plus sign", 1000, [](std::size_t size) { return "+" + content_length(size); }, true},
        {"above 64 bits", 1000, [](std::size_t) { return "18446744073709551616"; }, false},
        {"exact", 70000, [](std::size_t size) { return content_length(size); }, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = recording_installer(c.body_size);
        // Taken from the size of the body as built, not from body_size, so the header matches what
        // is really sent.
        auto header = c.header(body.size());
        std::string head =
            header ? http_head(200, {{"Content-Length", *header}}) : http_head(200, {});
        // A fresh target per round keeps the scripted responses of the cases apart.
        auto url = serve("/length" + std::to_string(round++) + ".exe", head, body);
        // The installer started in the previous round may still hold its file, so the folder is
        // cleared with retries before the next download.
        remove_update_dir();

        auto outcome = download(url, sha256_hex(body));

        ASSERT_TRUE(outcome.result) << outcome.result.error();
        EXPECT_EQ(read_file(installer()), body);
        if (c.length_used) {
            ASSERT_GE(outcome.progress.size(), 2u);
            // Percentages computed from the length stop at 99 even when all bytes have arrived;
            // the 100 is a separate report after the end of the body. The size check above keeps
            // this index in range.
            EXPECT_EQ(outcome.progress[outcome.progress.size() - 2], 99u);
            expect_rising_then_100(outcome.progress);
        } else {
            EXPECT_THAT(outcome.progress, ElementsAre(100u));
        }
    }
}

// A length of zero can't be divided by and no bytes arrive, so the report at the end of the body
// is the only one.
TEST_F(InstallerDownloadTest, ZeroLengthBodyReportsOnly100) {
    auto url = serve("/setup.exe", http_head(200, {{"Content-Length", "0"}}));

    auto outcome = download(url, sha256_hex(""));

    EXPECT_THAT(outcome.progress, ElementsAre(100u));
    // The empty file verifies, and then is no program.
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), not_a_program_text());
    // The failure came from the launch, after the digest matched, so the file is kept.
    EXPECT_EQ(fs::file_size(installer()), 0u);
}

// The HTTP client frames the body by content-length itself and can't do that with "-5", ""
// or "1e3" (libcurl would read the last as 1 and cut the body short). Such a response fails
// as a bad header before any file work rather than downloading without progress.
TEST_F(InstallerDownloadTest, ContentLengthTheClientRefusesFailsTheRequest) {
    int round = 0;
    for (std::string header : {"-5", "", "1e3"}) {
        SCOPED_TRACE("content-length '" + header + "'");
        std::string body = recording_installer(1000);
        auto url = serve("/refused" + std::to_string(round++) + ".exe",
                         http_head(200, {{"Content-Length", header}}), body);

        // The digest is the right one for the body, which leaves the header as the only reason to
        // fail.
        auto outcome = download(url, sha256_hex(body));

        ASSERT_FALSE(outcome.result);
        EXPECT_THAT(outcome.result.error(), StartsWith(url + ": Bad Header: "));
        EXPECT_FALSE(fs::exists(installer()));
    }
}

TEST_F(InstallerDownloadTest, FirstReadIsReportedEvenAtZeroPercentThenOncePerPercent) {
    std::string body = recording_installer(1'000'000);
    // The pause lets the client read the first 100 bytes by themselves. They are 100 * 100 /
    // 1,000,000 = 0.01 percent, which rounds down to 0, and that 0 must still be reported.
    server_->route("/setup.exe",
                   {send(http_head(200, {{"Content-Length", content_length(body.size())}})),
                    send(body.substr(0, 100)),  // 0.01 %
                    pause(300ms), send(body.substr(100))});

    auto outcome = download(server_->url("/setup.exe"), sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    ASSERT_GE(outcome.progress.size(), 3u);
    EXPECT_EQ(outcome.progress.front(), 0u);
    EXPECT_EQ(outcome.progress[outcome.progress.size() - 2], 99u);
    // At most one report for each of 0 to 99, which is 100 reports, plus the final 100. Reporting
    // on every read could exceed this.
    EXPECT_LE(outcome.progress.size(), 101u);
    expect_rising_then_100(outcome.progress);
}

TEST_F(InstallerDownloadTest, GzipBodyLargerThanItsLengthHolds99ThenEndsWith100) {
    std::string body = recording_installer(400'000);  // mostly padding: compresses well
    std::string packed = gzip(body);
    // Guarantees that the decoded bytes pass the announced length within the first quarter of the
    // body. Progress compares these two, so without a cap it would go beyond 100 percent.
    ASSERT_LT(packed.size() * 4, body.size());
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Encoding", "gzip"},
                                     {"Content-Length", content_length(packed.size())}}),
                     packed);

    auto outcome = download(url, sha256_hex(body));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_THAT(server_->request_head("/setup.exe").value_or(""),
                HasSubstr("Accept-Encoding: gzip"));
    EXPECT_EQ(read_file(installer()), body);  // decoded, and the digest was of the decoded body
    ASSERT_GE(outcome.progress.size(), 2u);
    // The value is held at 99 once the decoded bytes pass the length, and the rising check below
    // shows that it isn't repeated while the rest arrives.
    EXPECT_EQ(outcome.progress[outcome.progress.size() - 2], 99u);
    expect_rising_then_100(outcome.progress);
}

// ---------------------------------------------------------------------------------------
// The size limit: what the server announces and what the body decodes to

TEST_F(InstallerDownloadTest, AnInstallerPastTheSizeLimitFailsAtOnceAndLeavesNothing) {
    constexpr std::uint64_t kLimit = 100'000;
    // Half the limit, so the first chunk alone doesn't break it. In the announced case nothing
    // follows that chunk, so only the number in the head can cause the refusal.
    const std::string chunk(50'000, 'a');
    std::string packed = gzip(std::string(1'000'000, 'z'));  // 1 MB of body in a few KB
    // The packed size must stay under the limit; otherwise the head would be refused and the count
    // of decoded bytes would go untested.
    ASSERT_LT(packed.size(), kLimit);
    struct Case {
        const char* name;
        Script script;
        std::string detail;
        bool before_any_file;  // refused at the head: an older installer stays
    };
    // The limit is applied twice: to the announced length before any file is touched, and to the
    // decoded bytes while they arrive. The second check covers a missing length and a gzip body
    // whose length says little about its real size.
    const Case cases[] = {
        {"announced length above the limit",
         {send(http_head(200, {{"Content-Length", "100001"}}) + chunk), hold()},
         "the server announced 100001 bytes, more than the update size limit of 100000 bytes",
         true},
        {"no length, and the body keeps coming",
         {send(http_head(200, {})), repeat(chunk, std::chrono::milliseconds(0))},
         "the download passed the update size limit of 100000 bytes",
         false},
        {"a small gzip body that decodes past the limit",
         {send(http_head(200, {{"Content-Encoding", "gzip"},
                               {"Content-Length", content_length(packed.size())}}) +
               packed)},
         "the download passed the update size limit of 100000 bytes",
         false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = "/large" + std::to_string(round++) + ".exe";
        server_->route(target, c.script);
        // Shows which check fired: a refusal at the head leaves this file in place, while one
        // during the body has already replaced it and then deletes the partial download.
        plant_old_installer();
        auto with = settings();
        with.max_bytes = kLimit;
        with.total_timeout = std::chrono::seconds(60);  // a limit that didn't stop it would show

        auto outcome = download(server_->url(target), std::string(64, '0'), with);

        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error(), server_->url(target) + ": Too Large: " + c.detail);
        if (c.before_any_file) {
            EXPECT_EQ(read_file(installer()), "old installer");
        } else {
            EXPECT_FALSE(fs::exists(installer()));
        }
        for (auto percent : outcome.progress) EXPECT_LT(percent, 100u);
    }
}

TEST_F(InstallerDownloadTest, AnInstallerOfExactlyTheSizeLimitStarts) {
    std::string body = recording_installer(5000);
    auto url = serve("/setup.exe", http_head(200, {}), body);
    auto with = settings();
    // The limit itself is still allowed, and one byte more is too many. No length is announced, so
    // the count of received bytes is what is tested here.
    with.max_bytes = body.size();

    auto outcome = download(url, sha256_hex(body), with);

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
}

// ---------------------------------------------------------------------------------------
// Digest and launch

TEST_F(InstallerDownloadTest, VerifiedInstallerIsStartedWithSlashS) {
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    // The new download has to replace this file, which the comparison with the body below
    // confirms.
    plant_old_installer();

    // An upper-case digest must match too, so the comparison ignores the case of the hex letters.
    auto outcome = download(url, upper(sha256_hex(body)));

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
    EXPECT_EQ(read_file(installer()), body);
    EXPECT_THAT(server_->request_head("/setup.exe").value_or(""),
                HasSubstr("\r\nUser-Agent: Quarnel/0.0.1-test\r\n"));
#ifndef _WIN32
    // The downloaded file must be made executable, or the system would refuse to start it.
    EXPECT_NE(fs::status(installer()).permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    EXPECT_EQ(outcome.progress.back(), 100u);
}

TEST_F(InstallerDownloadTest, DigestProblemsDeleteTheDownloadAfterReporting100) {
    std::string body = recording_installer(3000);
    std::string digest = sha256_hex(body);
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    struct Case {
        const char* name;
        std::string expected_digest;
        std::string message;
    };
    // The expected digest is compared as given, without trimming: one line break or space makes it
    // a mismatch, and 63 of the 64 characters don't count as a match. Only an empty digest has its
    // own message.
    const Case cases[] = {
        {"empty", "", "missing update checksum"},
        {"trailing line break", digest + "\n", "checksum mismatch"},
        {"leading space", " " + digest, "checksum mismatch"},
        {"another file's digest", sha256_hex(body + "x"), "checksum mismatch"},
        {"truncated", digest.substr(0, 63), "checksum mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = download(url, c.expected_digest);
        ASSERT_FALSE(outcome.result);
        EXPECT_EQ(outcome.result.error(), c.message);
        // The 100 means the body has arrived, not that it was accepted, so it comes even when the
        // digest then fails.
        EXPECT_EQ(outcome.progress.back(), 100u);
        EXPECT_FALSE(fs::exists(installer()));
        EXPECT_FALSE(fs::exists(installer_args()));
    }
}

// Once the digest matches, a failed start doesn't delete the file, unlike a failed digest.
TEST_F(InstallerDownloadTest, LaunchFailureKeepsTheVerifiedFile) {
    std::string body = "MZ this is not a program for this system";
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);

    auto outcome = download(url, sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), not_a_program_text());
    EXPECT_EQ(read_file(installer()), body);
}

// ---------------------------------------------------------------------------------------
// Files on disk

TEST_F(InstallerDownloadTest, OldInstallerThatCannotBeDeletedStopsBeforeAnyByteIsWritten) {
    // Deleting a single file can't remove a folder that has something in it, so clearing the old
    // installer is bound to fail on any system.
    fs::create_directories(installer());  // a non-empty folder where the file goes
    write_file(installer() / "keep", "kept");
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);

    auto outcome = download(url, sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    // The system's wording differs between platforms, so here only the form of the message is
    // checked.
    EXPECT_THAT(outcome.result.error(),
                ::testing::AllOf(HasSubstr(" (os error "), ::testing::EndsWith(")")));
#ifndef _WIN32
    // Which code comes back for a non-empty folder depends on the system and on the call that
    // fails, so three are accepted.
    EXPECT_THAT(outcome.result.error(),
                ::testing::AnyOf(errno_text(ENOTEMPTY), errno_text(EEXIST), errno_text(EISDIR)));
#endif
    EXPECT_EQ(read_file(installer() / "keep"), "kept");
    // No report means the old file is dealt with before the body is read.
    EXPECT_THAT(outcome.progress, IsEmpty());
}

TEST_F(InstallerDownloadTest, BodyFailuresKeepThePartialFile) {
    constexpr std::size_t kAnnounced = 1'000'000;
    const std::string chunk(50'000, 'a');
    // Announces 1,000,000 bytes while the first chunk brings 50,000, so the body is cut off at
    // about 5 percent unless more follows.
    const std::string head = http_head(200, {{"Content-Length", content_length(kAnnounced)}});
    struct Case {
        const char* name;
        std::chrono::milliseconds total_timeout;
        Script after_first_chunk;
        ::testing::Matcher<const std::string&> message;
    };
    // Failures in the body carry no address in front, unlike those of the request. The trickling
    // case adds about 1000 bytes every 100 ms, or some 20,000 in 2 seconds: the connection is
    // never idle for long, so only a limit on the total time can end it. The last case has 60
    // seconds so that the lost connection is noticed before the timeout.
    const Case cases[] = {
        {"server stalls mid-body past the overall limit",
         2s,
         {hold()},
         ::testing::Eq("timed out reading response")},
        {"data keeps trickling past the overall limit",
         2s,
         {repeat(chunk.substr(0, 1000), 100ms)},
         ::testing::Eq("timed out reading response")},
        {"server hangs up mid-body", 60s, {}, HasSubstr("transfer closed")},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script{send(head + chunk)};
        // With no steps added, the script ends after the first chunk and the server closes the
        // connection.
        script.insert(script.end(), c.after_first_chunk.begin(), c.after_first_chunk.end());
        std::string target = "/partial" + std::to_string(round++) + ".exe";
        server_->route(target, script);
        auto with = settings();
        with.total_timeout = c.total_timeout;

        auto outcome = download(server_->url(target), std::string(64, '0'), with);

        ASSERT_FALSE(outcome.result);
        EXPECT_THAT(outcome.result.error(), c.message);
        ASSERT_TRUE(fs::exists(installer()));
        auto size = fs::file_size(installer());
        // What arrived before the failure must be in the file, so at least the whole first chunk
        // is there.
        EXPECT_GE(size, chunk.size());
        EXPECT_LT(size, kAnnounced);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_LT(outcome.progress.back(), 100u);
    }
}

// ---------------------------------------------------------------------------------------
// Cancel

TEST_F(InstallerDownloadTest, CancelDuringTheRequestEndsSilentlyWithoutAFile) {
    server_->route("/setup.exe", {hold()});  // the head never comes
    plant_old_installer();
    // The page cancels once the request is under way.
    std::jthread page([&](std::stop_token stop) {
        // Waits until the server has seen the request, so the cancel arrives while the client is
        // waiting for the head and not before it has begun. The stop token ends the loop if the
        // download returns early; otherwise joining the thread at the end of the test would hang.
        while (!stop.stop_requested() && !server_->request_head("/setup.exe")) {
            std::this_thread::sleep_for(10ms);
        }
        cancel_->store(true);
    });

    auto outcome = download(server_->url("/setup.exe"), std::string(64, '0'));

    // A cancel counts as success with nothing to report, so callers can't tell it from a started
    // installer by the result alone.
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_TRUE(server_->request_head("/setup.exe").has_value());
    EXPECT_THAT(outcome.progress, IsEmpty());
    // A cancel removes the older installer as well, although no byte of a new one was received.
    EXPECT_FALSE(fs::exists(installer()));
    EXPECT_FALSE(fs::exists(installer_args()));
    EXPECT_TRUE(cancel_->load());  // the flag is only read
}

TEST_F(InstallerDownloadTest, CancelDuringTheBodyEndsSilentlyWithoutAFile) {
    constexpr std::size_t kAnnounced = 2'000'000;
    const std::string chunk(100'000, 'a');
    const std::string head = http_head(200, {{"Content-Length", content_length(kAnnounced)}});
    struct Case {
        const char* name;
        Step after_first_chunk;
    };
    // The two cases cancel at different points: between reads while data flows, and during a read
    // that would otherwise wait until the overall limit.
    const Case cases[] = {{"data keeps coming", repeat(chunk, 0ms)}, {"a read is waiting", hold()}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is shared by all downloads of the fixture and is still set from the previous
        // round, which would cancel this one before its first byte.
        cancel_->store(false);
        std::string target = "/cancel" + std::to_string(round++) + ".exe";
        server_->route(target, {send(head + chunk), c.after_first_chunk});

        // The page cancels as soon as it hears of the first bytes.
        auto outcome = download(server_->url(target), std::string(64, '0'), settings(),
                                [&](std::uint32_t) { cancel_->store(true); });

        ASSERT_TRUE(outcome.result) << outcome.result.error();
        EXPECT_FALSE(fs::exists(installer()));
        // At least one report must have come, because the cancel is set from inside the progress
        // callback; without it the case would prove nothing.
        ASSERT_FALSE(outcome.progress.empty());
        for (auto percent : outcome.progress) {
            EXPECT_LT(percent, 100u);  // never the end-of-body 100
        }
    }
}

}  // namespace
}  // namespace quarnel::test
