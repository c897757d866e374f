// The engine-independent rules behind the shell's browser behaviours: where links go, what a
// downloaded file is called and how it reaches its name, zoom steps.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/browser/download_file.hpp"
#include "host/browser/download_name.hpp"
#include "host/browser/link_target.hpp"
#include "host/browser/zoom.hpp"
#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quarnel::host::browser;

TEST(LinkTarget, OwnOriginsStayOtherWebAndMailLeavePageContentStaysTheRestGoesNowhere) {
    const std::vector<std::string> own{"https://app.example", "https://beta.app.example",
                                       "http://localhost:3000"};
    struct Case {
        const char* address;
        LinkTarget expected;
    };
    const Case cases[] = {
        {"https://app.example/deals?id=4#notes", LinkTarget::Shell},
        {"HTTPS://APP.example:443/", LinkTarget::Shell},
        {"https://beta.app.example/", LinkTarget::Shell},
        {"http://localhost:3000/index.html", LinkTarget::Shell},
        // Same host, another scheme or port: another origin.
        {"http://app.example/", LinkTarget::External},
        {"https://app.example:8443/", LinkTarget::External},
        {"http://localhost:3001/", LinkTarget::External},
        {"https://sub.app.example/", LinkTarget::External},
        {"https://docs.example.org/help", LinkTarget::External},
        {"mailto:sales@example.org?subject=Hi", LinkTarget::External},
        {"https://user:secret@docs.example.org/", LinkTarget::Refused},
        {"file:///etc/passwd", LinkTarget::Refused},
        {"javascript:alert(1)", LinkTarget::Refused},
        {"data:text/csv,a;b", LinkTarget::Page},
        {"blob:https://app.example/1234", LinkTarget::Page},
        {"about:blank", LinkTarget::Page},
        {"tel:+4912345", LinkTarget::Refused},
        {"ms-settings:privacy", LinkTarget::Refused},
        {"/relative/path", LinkTarget::Refused},
        {"", LinkTarget::Refused},
        {"https://", LinkTarget::Refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_link(c.address, own), c.expected) << c.address;
    }
}

TEST(DownloadName, PosixAndWindowsRules) {
    const std::string long_stem(300, 'a');
    const std::string long_name_cut(kMaxNameBytes - 4, 'a');
    // "é" is two bytes; a cut must not split it.
    std::string accented;
    for (int i = 0; i < 150; ++i) accented += "\xc3\xa9";
    struct Case {
        std::string suggested;
        std::string posix;
        std::string windows;
    };
    const std::vector<Case> cases = {
        {"report.csv", "report.csv", "report.csv"},
        {"../../evil.sh", "evil.sh", "evil.sh"},
        {"..\\..\\evil.sh", "evil.sh", "evil.sh"},
        {"/etc/passwd", "passwd", "passwd"},
        {"C:\\Windows\\system.ini", "system.ini", "system.ini"},
        {"C:evil.bat", "C:evil.bat", "C_evil.bat"},
        {"folder/", "download", "download"},
        {"..", "download", "download"},
        {".", "download", "download"},
        {"", "download", "download"},
        {" . ", "download", "download"},
        {".bashrc", "bashrc", "bashrc"},
        {"...hidden.txt", "hidden.txt", "hidden.txt"},
        {"notes.txt. . ", "notes.txt", "notes.txt"},
        {"a\nb\tc\x7f.txt", "a_b_c_.txt", "a_b_c_.txt"},
        {std::string("nul\0byte.txt", 12), "nul_byte.txt", "nul_byte.txt"},
        {"what?<is>*this|\".txt", "what?<is>*this|\".txt", "what__is__this__.txt"},
        {"CON", "CON", "_CON"},
        {"con.txt", "con.txt", "_con.txt"},
        {"NUL.tar.gz", "NUL.tar.gz", "_NUL.tar.gz"},
        {"Com1.log", "Com1.log", "_Com1.log"},
        {"lpt9", "lpt9", "_lpt9"},
        {"CONOUT$", "CONOUT$", "_CONOUT$"},
        {"console.txt", "console.txt", "console.txt"},
        {"COM10.txt", "COM10.txt", "COM10.txt"},
        // Windows takes the superscripts ¹ ² ³ for digits in device names.
        {"COM\xc2\xb9.txt", "COM\xc2\xb9.txt", "_COM\xc2\xb9.txt"},
        {"lpt\xc2\xb2", "lpt\xc2\xb2", "_lpt\xc2\xb2"},
        {"Com\xc2\xb3.log", "Com\xc2\xb3.log", "_Com\xc2\xb3.log"},
        {"COM\xc2\xb9\xc2\xb2.txt", "COM\xc2\xb9\xc2\xb2.txt", "COM\xc2\xb9\xc2\xb2.txt"},
        {"COM\xe2\x81\xb4.txt", "COM\xe2\x81\xb4.txt", "COM\xe2\x81\xb4.txt"},  // ⁴: not a digit
        // Format characters go: bidi overrides, marks and isolates, zero-width and tag characters.
        {"invoice\xe2\x80\xae"
         "fdp.exe",
         "invoicefdp.exe", "invoicefdp.exe"},                                // U+202E
        {"report.pdf\xe2\x80\x8f.exe", "report.pdf.exe", "report.pdf.exe"},  // U+200F
        {"a\xe2\x81\xa6"
         "b\xe2\x81\xa9.txt",
         "ab.txt", "ab.txt"},                                               // U+2066, U+2069
        {"\xe2\x80\x8b.bashrc", "bashrc", "bashrc"},                        // U+200B
        {"\xef\xbb\xbfnotes.txt", "notes.txt", "notes.txt"},                // U+FEFF
        {"soft\xc2\xadhyphen.txt", "softhyphen.txt", "softhyphen.txt"},     // U+00AD
        {"tag\xf3\xa0\x80\x81\xf3\xa0\x81\xa5.txt", "tag.txt", "tag.txt"},  // U+E0001, U+E0065
        {"\xd8\x9c\xd8\xa7.txt", "\xd8\xa7.txt", "\xd8\xa7.txt"},           // U+061C before alef
        {"CO\xe2\x80\x8dN.txt", "CON.txt", "_CON.txt"},  // a device name behind a joiner
        {"\xe2\x80\xae", "download", "download"},
        // C1 controls go too.
        {"next\xc2\x85line.txt", "nextline.txt", "nextline.txt"},      // U+0085
        {"\xc2\x80\xc2\x9fx.csv", "x.csv", "x.csv"},                   // U+0080, U+009F
        {"\xc2\xa0kept.txt", "\xc2\xa0kept.txt", "\xc2\xa0kept.txt"},  // U+00A0 is a space
        {"\xff\xfe report.csv", "__ report.csv", "__ report.csv"},
        {"Angebot \xc3\xbc"
         "ber 5 \xe2\x82\xac.pdf",
         "Angebot \xc3\xbc"
         "ber 5 \xe2\x82\xac.pdf",
         "Angebot \xc3\xbc"
         "ber 5 \xe2\x82\xac.pdf"},
        {long_stem + ".pdf", long_name_cut + ".pdf", long_name_cut + ".pdf"},
        {long_stem, std::string(kMaxNameBytes, 'a'), std::string(kMaxNameBytes, 'a')},
        {accented + ".txt", accented.substr(0, 196) + ".txt", accented.substr(0, 196) + ".txt"},
        // What Explorer reads when it lists the folder is no longer of that type.
        {"x.url", "x.url.download", "x.url.download"},
        {"Report.LNK", "Report.LNK.download", "Report.LNK.download"},
        {"a.scf", "a.scf.download", "a.scf.download"},
        {"Docs.library-ms", "Docs.library-ms.download", "Docs.library-ms.download"},
        {"s.searchConnector-ms", "s.searchConnector-ms.download", "s.searchConnector-ms.download"},
        {"p.SettingContent-ms", "p.SettingContent-ms.download", "p.SettingContent-ms.download"},
        {"q.search-ms", "q.search-ms.download", "q.search-ms.download"},
        {"desktop.ini", "desktop.ini.download", "desktop.ini.download"},
        {"Desktop.INI", "Desktop.INI.download", "Desktop.INI.download"},
        {"../folder/desktop.ini", "desktop.ini.download", "desktop.ini.download"},
        // Windows drops the trailing dots and spaces that would hide the type; so do we, first.
        {"x.url. . ", "x.url.download", "x.url.download"},
        {"x.lnk\xe2\x80\x8b", "x.lnk.download", "x.lnk.download"},  // U+200B after it
        {"x.url::$DATA", "x.url::$DATA", "x.url__$DATA"},
        {"con.url", "con.url.download", "_con.url.download"},
        {long_stem + ".url", std::string(kMaxNameBytes - 9, 'a') + ".download",
         std::string(kMaxNameBytes - 9, 'a') + ".download"},
        // Near misses keep their names.
        {"x.urls", "x.urls", "x.urls"},
        {"x.url.txt", "x.url.txt", "x.url.txt"},
        {"my desktop.ini.txt", "my desktop.ini.txt", "my desktop.ini.txt"},
        {"url", "url", "url"},
        {".lnk", "lnk", "lnk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safe_download_name(c.suggested, NameRules::Posix), c.posix) << c.suggested;
        EXPECT_EQ(safe_download_name(c.suggested, NameRules::Windows), c.windows) << c.suggested;
        EXPECT_LE(safe_download_name(c.suggested, NameRules::Posix).size(), kMaxNameBytes);
    }
}

TEST(DownloadName, NumbersGoBeforeTheExtension) {
    struct Case {
        const char* name;
        unsigned n;
        const char* expected;
    };
    const Case cases[] = {
        {"report.csv", 0, "report.csv"},
        {"report.csv", 1, "report (1).csv"},
        {"report.csv", 12, "report (12).csv"},
        {"README", 2, "README (2)"},
        {"archive.tar.gz", 1, "archive.tar (1).gz"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_name(c.name, c.n), c.expected) << c.name;
}

TEST(Zoom, StepsLikeABrowserWithinLimits) {
    struct Case {
        double current;
        ZoomChange change;
        double expected;
    };
    const Case cases[] = {
        {1.0, ZoomChange::In, 1.1},       {1.0, ZoomChange::Out, 0.9},
        {1.1, ZoomChange::In, 1.25},      {1.2, ZoomChange::In, 1.25},
        {1.2, ZoomChange::Out, 1.1},      {0.67, ZoomChange::Out, 0.5},
        {0.6699999, ZoomChange::In, 0.8}, {3.0, ZoomChange::In, 3.0},
        {0.3, ZoomChange::Out, 0.3},      {5.0, ZoomChange::Out, 3.0},
        {0.1, ZoomChange::In, 0.3},       {2.5, ZoomChange::Reset, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(next_zoom(c.current, c.change), c.expected) << c.current;
    }
}

class DownloadFolder : public ::testing::Test {
  protected:
    DownloadFolder() {
        std::random_device random;
        auto temp = quarnel::platform::temp_dir();
        EXPECT_TRUE(temp);
        root_ = *temp / ("quarnel-download-test-" + std::to_string(random()));
        folder_ = root_ / "Downloads";
    }
    ~DownloadFolder() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void put(const std::string& name, const std::string& content) {
        fs::create_directories(folder_);
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            std::string name = entry.path().filename().string();
            // Wine keeps a file's streams (the Mark of the Web) as files "<file>:<stream>";
            // they are the file's, and no real name holds a colon there.
            if (name.find(':') == std::string::npos) found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path root_;
    fs::path folder_;
};

TEST_F(DownloadFolder, WritesUnderAPartialNameAndNeverReplacesOnCompletion) {
    put("report.csv", "older");
    put("report (1).csv", "older too");
    auto file = DownloadFile::begin(folder_, "../report.csv", {});
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->partial_path().parent_path(), folder_);
    EXPECT_EQ(file->name(), "report.csv");
    std::ofstream(file->partial_path(), std::ios::binary) << "new";

    // A file that appears under the next free name while the download runs is kept too.
    put("report (2).csv", "arrived meanwhile");
    auto done = file->complete();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(done->filename().string(), "report (3).csv");
    EXPECT_EQ(read(*done), "new");
    EXPECT_EQ(read(folder_ / "report.csv"), "older");
    EXPECT_EQ(names(), (std::vector<std::string>{"report (1).csv", "report (2).csv",
                                                 "report (3).csv", "report.csv"}));
}

// Where it came from, as the system's own tools read it: the Zone.Identifier stream on Windows,
// the freedesktop.org attributes elsewhere.
TEST_F(DownloadFolder, TheSavedFileIsMarkedAsFromTheWeb) {
    auto file = DownloadFile::begin(
        folder_, "invoice.pdf", {"https://u:p@files.example/get?id=7#x", "https://app.example/"});
    ASSERT_TRUE(file) << file.error();
    std::ofstream(file->partial_path(), std::ios::binary) << "%PDF";
    auto done = file->complete();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read(*done), "%PDF");
#ifdef _WIN32
    fs::path stream = done->native() + L":Zone.Identifier";
    EXPECT_EQ(read(stream),
              "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://app.example/\r\n"
              "HostUrl=https://files.example/get?id=7\r\n");
#else
    auto attribute = [&](const char* name) {
        char value[256] = {};
        ssize_t length = ::getxattr(done->c_str(), name, value, sizeof value);
        return length < 0 ? std::string("(none)")
                          : std::string(value, static_cast<std::size_t>(length));
    };
    EXPECT_EQ(attribute("user.xdg.origin.url"), "https://files.example/get?id=7");
    EXPECT_EQ(attribute("user.xdg.referrer.url"), "https://app.example/");
    EXPECT_EQ(names(), std::vector<std::string>{"invoice.pdf"});
#endif
}

TEST_F(DownloadFolder, CreatesTheFolderAndKeepsConcurrentPartialsApart) {
    auto first = DownloadFile::begin(folder_, "data.json", {});
    auto second = DownloadFile::begin(folder_, "data.json", {});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->partial_path(), second->partial_path());
    ASSERT_TRUE(second->complete());
    ASSERT_TRUE(first->complete());
    EXPECT_EQ(names(), (std::vector<std::string>{"data (1).json", "data.json"}));
}

TEST_F(DownloadFolder, ADiscardedDownloadLeavesNothing) {
    auto file = DownloadFile::begin(folder_, "export.csv", {});
    ASSERT_TRUE(file);
    std::ofstream(file->partial_path(), std::ios::binary) << "half a bo";
    file->discard();
    EXPECT_TRUE(names().empty());
}

}  // namespace
