// Download cases that need Windows means to set up.
#include <windows.h>
//
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "download_test_support.hpp"
#include "platform/launchable_file.hpp"
#include "platform/process_launch.hpp"
#include "update/download/download_errors.hpp"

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

// Only an installer the pinned publisher signed, unchanged since, is started. Wine's own
// verifier passes several of these (an unrelated authority, rewritten digests), so the shell's
// check must catch each by itself.
TEST_F(InstallerDownloadTest, OnlyInstallersSignedByThePinnedPublisherStart) {
    using update::errors::broken_signature;
    struct Case {
        const char* variant;
        std::string refusal;  // empty: started
    };
    const Case cases[] = {
        {"signed", ""},
        {"other-authority",
         "the installer is signed by \"Unrelated publisher\", not by the publisher "
         "\"Quarnel test publisher\": nothing was started"},
        {"unsigned", update::errors::unsigned_installer()},
        {"code-byte", broken_signature("the program differs from what was signed")},
        {"signature-bit", broken_signature("the signature value does not verify")},
        {"truncated", broken_signature("the certificate table lies outside the file")},
        {"digest-rewritten", broken_signature("the signed digest is not the program digest's")},
        {"spliced", broken_signature("the certificate table overlaps the program")},
        {"trailing", broken_signature("the certificate table is not the last thing in the file")},
        {"two-entries",
         broken_signature("the certificate table holds more than its one signature")},
        {"misaligned", broken_signature("the certificate table is not aligned to 8 bytes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        remove_update_dir();
        std::string body = recording_installer_variant(c.variant);
        auto url = serve(std::string("/") + c.variant + ".exe",
                         http_head(200, {{"Content-Length", content_length(body.size())}}), body);

        auto outcome = download(url, sha256_hex(body));

        if (c.refusal.empty()) {
            ASSERT_TRUE(outcome.result) << outcome.result.error();
            EXPECT_EQ(wait_for_installer_args(), "/S\n");
        } else {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error(), c.refusal);
            EXPECT_FALSE(fs::exists(installer_args()));
        }
    }
}

TEST_F(InstallerDownloadTest, ABuildWithoutAPinnedPublisherStartsNothing) {
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    auto with = settings();
    with.publisher = {};

    auto outcome = download(url, sha256_hex(body), with);

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), update::errors::no_pinned_publisher());
}

// Between the download and the hold for the launch another program of the user's puts its own
// file under the installer's name: the check through the held file sees it, nothing starts.
TEST_F(InstallerDownloadTest, AFileSwappedBeforeTheLaunchIsRefused) {
    std::string body = recording_installer();
    std::string impostor = recording_installer_variant("other-authority");
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);

    auto outcome = download(url, sha256_hex(body), settings(), [&](std::uint32_t percent) {
        if (percent != 100) return;
        write_file(update_dir() / "swap", impostor);
        fs::rename(update_dir() / "swap", installer());
    });

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), update::errors::changed_before_launch());
    EXPECT_FALSE(fs::exists(installer_args()));
}

// Wine (8) differs from Windows where a few tests look: it keeps no DACL of its own on files
// (it shows one made from the Unix mode), reports a directory link as a plain folder, and its
// WinHTTP starts TLS after a proxy's 407 to CONNECT as after a 200.
bool under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The SIDs the DACL of `path` grants access to, in order, and whether it is protected.
struct Dacl {
    std::vector<std::string> grantees;
    bool is_protected = false;
};

std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?";
    std::wstring wide(text);
    ::LocalFree(text);
    return std::string(wide.begin(), wide.end());
}

Dacl dacl_of(const fs::path& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Dacl result;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return result;
    }
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (::GetAce(acl, i, &ace)) {
            result.grantees.push_back(sid_text(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart));
        }
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    result.is_protected = control & SE_DACL_PROTECTED;
    ::LocalFree(descriptor);
    return result;
}

std::string current_user_sid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<BYTE> buffer(256);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, buffer.data(), 256, &size);
    ::CloseHandle(token);
    return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// Gives `path` a DACL that lets everyone do everything, as a careless program might.
bool open_to_everyone(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;OICI;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr)) {
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    bool done = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                        nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    return done;
}

TEST_F(InstallerDownloadTest, UpdateFolderIsTheUsersAloneAndALinkIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> plant;  // what is there before the download
        std::string refusal;          // empty: the download goes ahead
    };
    const fs::path elsewhere = temp_.path() / "elsewhere";
    const bool keeps_dacls = !under_wine();
    const Case cases[] = {
        {"missing", [] {}, ""},
        {"open to everyone",
         [&] {
             fs::create_directory(update_dir());
             ASSERT_TRUE(open_to_everyone(update_dir()));
             if (keeps_dacls) {
                 ASSERT_EQ(dacl_of(update_dir()).grantees, std::vector<std::string>{"S-1-1-0"});
             }
         },
         ""},
        {"a link to another folder",
         [&] {
             fs::create_directory(elsewhere);
             ASSERT_TRUE(::CreateSymbolicLinkW(update_dir().c_str(), elsewhere.c_str(),
                                               SYMBOLIC_LINK_FLAG_DIRECTORY))
                 << ::GetLastError();
         },
         "it is not a plain folder"},
    };
    std::string body = recording_installer();
    auto url = serve("/setup.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refusal.empty() && under_wine()) continue;  // Wine shows no link as one
        remove_update_dir();
        ::RemoveDirectoryW(update_dir().c_str());  // a link to a folder
        fs::remove_all(elsewhere);
        c.plant();

        auto outcome = download(url, sha256_hex(body));

        if (c.refusal.empty()) {
            ASSERT_TRUE(outcome.result) << outcome.result.error();
            EXPECT_EQ(wait_for_installer_args(), "/S\n");
            if (keeps_dacls) {
                auto dacl = dacl_of(update_dir());
                EXPECT_EQ(dacl.grantees, std::vector<std::string>{current_user_sid()});
                EXPECT_TRUE(dacl.is_protected);
            }
        } else {
            ASSERT_FALSE(outcome.result);
            EXPECT_EQ(outcome.result.error(),
                      "refusing to use the folder " + update_dir().string() + ": " + c.refusal);
            EXPECT_FALSE(fs::exists(elsewhere / "quarnel-update.exe"));
        }
    }
    ::RemoveDirectoryW(update_dir().c_str());
}

// TLS 1.2 is the floor: a server that offers no more than 1.1 is refused before any request.
TEST_F(InstallerDownloadTest, AServerThatSpeaksOnlyTls11IsRefused) {
    std::string body = recording_installer();
    serve("/old-tls.exe", http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    const std::string url =
        "https://localhost:" + std::string(std::getenv("QUARNEL_TEST_OLD_TLS_PORT")) +
        "/old-tls.exe";

    auto outcome = download(url, sha256_hex(body));

    ASSERT_FALSE(outcome.result);
    EXPECT_THAT(outcome.result.error(), ::testing::StartsWith(url + ": Tls Failed: "));
    EXPECT_FALSE(server_->request_head("/old-tls.exe").has_value());
    EXPECT_FALSE(fs::exists(installer_args()));
}

// The loopback proxy around the tests (scripted_https_server.py).
class ProxiedDownloadTest : public InstallerDownloadTest {
  protected:
    std::string proxy() const {
        return "127.0.0.1:" + std::string(std::getenv("QUARNEL_TEST_PROXY_PORT"));
    }
    // The CONNECT heads the proxy received for `host`, in order.
    std::vector<std::string> connects_to(const std::string& host) const {
        std::vector<std::string> heads;
        std::string text =
            read_file(build_path(std::getenv("QUARNEL_TEST_SERVER_ROUTES")) / "proxy.log");
        for (std::size_t at = text.find("CONNECT "); at != std::string::npos;
             at = text.find("CONNECT ", at + 1)) {
            std::string head = text.substr(at, text.find("\r\n\r\n", at) - at);
            if (head.starts_with("CONNECT " + host + ":")) heads.push_back(head);
        }
        return heads;
    }
};

TEST_F(ProxiedDownloadTest, TheNamedProxyCarriesTheDownload) {
    std::string body = recording_installer();
    auto url = serve("/through-proxy.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    auto with = settings();
    with.proxy = proxy();
    with.user_agent = "Quarnel/0.0.1-test (open)";  // let through without credentials

    auto outcome = download(url, sha256_hex(body), with);

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
    auto heads = connects_to("localhost");
    ASSERT_FALSE(heads.empty());
    EXPECT_THAT(heads.back(), ::testing::HasSubstr("\r\nUser-Agent: Quarnel/0.0.1-test (open)"));
}

// The proxy asks for credentials; a CONNECT to 127.0.0.1 it never lets through. NTLM and
// Negotiate need a domain and the system's security packages, which no test here has: Basic
// stands in for them, answered with the same call.
TEST_F(ProxiedDownloadTest, AProxyThatAsksForCredentialsIsAnsweredOnceWithTheUsersOwn) {
    if (under_wine()) GTEST_SKIP() << "Wine's WinHTTP ignores the proxy's answer to CONNECT";
    std::string body = recording_installer();
    auto url = serve("/proxied.exe",
                     http_head(200, {{"Content-Length", content_length(body.size())}}), body);
    auto with = settings();
    with.proxy = proxy();
    auto before = connects_to("localhost").size();

    auto outcome = download(url, sha256_hex(body), with);

    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(wait_for_installer_args(), "/S\n");
    auto heads = connects_to("localhost");
    ASSERT_EQ(heads.size(), before + 2);
    EXPECT_THAT(heads[before], ::testing::Not(::testing::HasSubstr("Proxy-Authorization")));
    EXPECT_THAT(heads[before + 1], ::testing::HasSubstr("\r\nProxy-Authorization: "));

    // A proxy that still refuses after the answer gets no second one.
    std::string refused =
        "https://127.0.0.1:" + std::string(std::getenv("QUARNEL_TEST_SERVER_PORT")) +
        "/proxied.exe";
    outcome = download(refused, sha256_hex(body), with);

    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), refused + ": status code 407");
    EXPECT_EQ(connects_to("127.0.0.1").size(), 2u);
}

// What the launch holds can't be rewritten, renamed or deleted until it is let go.
TEST(LaunchableFileWin, WhileHeldTheFileCanBeNeitherChangedNorReplaced) {
    ScratchDir temp;
    auto path = temp.path() / "setup.exe";
    write_file(path, "checked bytes");
    auto held = platform::LaunchableFile::open(path);
    ASSERT_TRUE(held) << held.error();

    struct Attempt {
        const char* name;
        std::function<bool()> succeeds;
    };
    const Attempt attempts[] = {
        {"open for writing",
         [&] {
             std::unique_ptr<void, HandleCloser> h(
                 ::CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
             return h.get() != INVALID_HANDLE_VALUE;
         }},
        {"delete", [&] { return ::DeleteFileW(path.c_str()) != 0; }},
        {"rename away",
         [&] { return ::MoveFileW(path.c_str(), (temp.path() / "away.exe").c_str()) != 0; }},
        {"replace by another file",
         [&] {
             write_file(temp.path() / "other.exe", "other bytes");
             return ::MoveFileExW((temp.path() / "other.exe").c_str(), path.c_str(),
                                  MOVEFILE_REPLACE_EXISTING) != 0;
         }},
    };
    for (const auto& a : attempts) EXPECT_FALSE(a.succeeds()) << a.name;
    EXPECT_EQ(read_file(path), "checked bytes");
    std::string bytes(13, '\0');
    auto read = held->read_at(0, std::as_writable_bytes(std::span(bytes)));
    ASSERT_TRUE(read);
    EXPECT_EQ(bytes.substr(0, *read), "checked bytes");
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

    platform::ChildReaper children;
    auto started = platform::start_process(program, "/S", children);

    ASSERT_TRUE(started) << started.error();
    for (int i = 0; i < 400 && !fs::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(read_file(record), "/S\n");
}

TEST(StartDetachedProcessWin, AMissingProgramGivesTheSystemText) {
    ScratchDir temp;
    platform::ChildReaper children;
    auto started = platform::start_process(temp.path() / "missing.exe", "/S", children);
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error(),
        std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()).message() + " (os error 2)");
}

}  // namespace
}  // namespace quarnel::test
