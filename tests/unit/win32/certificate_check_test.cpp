// The test builds' extra authority as the web view applies it to a TLS error. Runs under Wine,
// which ignores IP addresses in a certificate's alternative names: the cases use localhost.
#include "host/win32/certificate_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_certificates.hpp"

namespace {

using quarnel::host::win32::issued_by_extra_authority;
namespace fs = std::filesystem;

class CertificateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("quarnel-cert-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& text) {
        fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path folder_;
};

struct Case {
    const char* what;
    std::string server_pem;
    std::string authority_pem;  // empty: no authority file
    std::string host;
    bool trusted;
};

TEST_F(CertificateCheckTest, TrustsOnlyTheAuthorityFileForTheServersOwnHost) {
    using namespace quarnel::test_certificates;
    const Case cases[] = {
        {"issued by the authority, for its host", kServer, kAuthority, "localhost", true},
        {"host names match without regard to case", kServer, kAuthority, "LOCALHOST", true},
        {"another host", kServer, kAuthority, "example.com", false},
        {"no host", kServer, kAuthority, "", false},
        {"another authority", kServer, kOtherAuthority, "localhost", false},
        {"the authority itself as the server", kAuthority, kAuthority, "localhost", false},
        {"no authority file", kServer, "", "localhost", false},
        {"an authority file without a certificate", kServer, "not a certificate\n", "localhost",
         false},
        {"a server certificate that is not PEM", "garbage", kAuthority, "localhost", false},
    };
    for (const auto& c : cases) {
        fs::path authority = c.authority_pem.empty() ? folder_ / "missing.pem"
                                                     : write("authority.pem", c.authority_pem);
        EXPECT_EQ(issued_by_extra_authority(c.server_pem, {}, authority, c.host), c.trusted)
            << c.what;
    }
}

TEST_F(CertificateCheckTest, AnIssuerTheServerSendsIsNotTrustedForIt) {
    using namespace quarnel::test_certificates;
    // The real authority arrives only in the chain the server sent; the file names another.
    fs::path other = write("other.pem", kOtherAuthority);
    EXPECT_FALSE(issued_by_extra_authority(kServer, {kAuthority}, other, "localhost"));
}

}  // namespace
