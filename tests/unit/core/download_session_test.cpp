// A window's downloads, with real files in a temporary download folder: what is left on disk
// and in the title bar after each way a download can end.
#include "host/core/download_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::host::core::DownloadSession;
using quarnel::host::core::TitleKeeper;

class DownloadSessionTest : public ::testing::Test {
  protected:
    DownloadSessionTest() {
        std::random_device random;
        auto temp = quarnel::platform::temp_dir();
        EXPECT_TRUE(temp);
        root_ = *temp / ("quarnel-session-test-" + std::to_string(random()));
        folder_ = root_ / "Downloads";
    }
    ~DownloadSessionTest() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    DownloadSession::Started begin(const std::string& name) {
        auto started = session_.begin(folder_, name,
                                      {"https://app.example/files/" + name, "https://app.example/"},
                                      [this, name] { cancelled_.push_back(name); });
        EXPECT_TRUE(started) << started.error();
        return started ? *started : DownloadSession::Started{};
    }
    static void write(const fs::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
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
    std::string title_ = "Quarnel";
    std::vector<std::string> cancelled_;
    TitleKeeper titles_{TitleKeeper::Access{
        .get = [this] { return title_; },
        .set = [this](const std::string& title) { title_ = title; },
    }};
    DownloadSession session_{titles_};
};

TEST_F(DownloadSessionTest, ACompleteDownloadTakesItsNameAndTheTitleComesBack) {
    auto started = begin("../quarterly report.csv");
    EXPECT_EQ(started.partial_path, folder_ / "quarterly report.csv.part");
    EXPECT_EQ(started.name, "quarterly report.csv");
    EXPECT_EQ(title_, "Quarnel \u2014 Downloading quarterly report.csv 0%");
    write(started.partial_path, "id,amount\n");

    struct Progress {
        std::uint64_t received, total;
        const char* title;
    };
    for (const auto& p : std::vector<Progress>{
             {50, 200, "Quarnel \u2014 Downloading quarterly report.csv 25%"},
             {1, 3, "Quarnel \u2014 Downloading quarterly report.csv 33%"},
             {300, 200, "Quarnel \u2014 Downloading quarterly report.csv 100%"},
             {10, 0, "Quarnel \u2014 Downloading quarterly report.csv 0%"},
         }) {
        session_.progress(started.id, p.received, p.total);
        EXPECT_EQ(title_, p.title) << p.received << "/" << p.total;
    }

    auto done = session_.complete(started.id, started.partial_path);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, folder_ / "quarterly report.csv");
    EXPECT_EQ(read(*done), "id,amount\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"quarterly report.csv"}));
    EXPECT_EQ(title_, "Quarnel");
    EXPECT_EQ(session_.running(), 0u);
    EXPECT_TRUE(cancelled_.empty());
}

// Every way but success leaves nothing of the download behind.
TEST_F(DownloadSessionTest, FailureAndAFileTheSessionDidNotHandOutLeaveNothing) {
    fs::create_directories(folder_);
    const fs::path elsewhere = root_ / "engine-default.csv";
    write(elsewhere, "the engine's own choice");
    enum class End { Failed, ReportedElsewhere, ReportedMissing };
    for (End end : {End::Failed, End::ReportedElsewhere, End::ReportedMissing}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto started = begin("export.csv");
        write(started.partial_path, "half a fi");
        switch (end) {
            case End::Failed:
                session_.fail(started.id);
                break;
            case End::ReportedElsewhere:
                EXPECT_FALSE(session_.complete(started.id, elsewhere));
                break;
            case End::ReportedMissing:
                EXPECT_FALSE(session_.complete(started.id, folder_ / "export.csv"));
                break;
        }
        EXPECT_EQ(names(), std::vector<std::string>{});
        EXPECT_EQ(title_, "Quarnel");
        // An end reported twice changes nothing.
        session_.fail(started.id);
        EXPECT_FALSE(session_.complete(started.id, started.partial_path));
    }
    EXPECT_EQ(read(elsewhere), "the engine's own choice");
    EXPECT_TRUE(cancelled_.empty());
}

TEST_F(DownloadSessionTest, ClosingTheWindowMidDownloadCancelsAndCleansUp) {
    auto first = begin("a.bin");
    auto second = begin("b.bin");
    write(first.partial_path, "some");
    write(second.partial_path, "more");
    auto finished = begin("c.bin");
    write(finished.partial_path, "done");
    ASSERT_TRUE(session_.complete(finished.id, finished.partial_path));

    session_.close();
    EXPECT_EQ(cancelled_, (std::vector<std::string>{"a.bin", "b.bin"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"c.bin"}));
    // What the engine reports afterwards, and new downloads, find the session closed.
    session_.fail(first.id);
    EXPECT_FALSE(session_.complete(second.id, second.partial_path));
    EXPECT_FALSE(session_.begin(folder_, "d.bin", {}, [] {}));
    EXPECT_EQ(names(), (std::vector<std::string>{"c.bin"}));
}

TEST_F(DownloadSessionTest, ASessionGoneWithItsWindowCancelsWhatRuns) {
    std::vector<std::string> cancelled;
    fs::path partial;
    {
        DownloadSession session(titles_);
        auto started =
            session.begin(folder_, "report.pdf", {}, [&] { cancelled.push_back("pdf"); });
        ASSERT_TRUE(started);
        partial = started->partial_path;
        EXPECT_TRUE(fs::exists(partial));
    }
    EXPECT_EQ(cancelled, std::vector<std::string>{"pdf"});
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(DownloadSessionTest, TheTitleFromBeforeTheFirstComesBackAfterTheLastUnlessReplaced) {
    struct Case {
        const char* what;
        bool page_sets_title;  // someone sets another title while the downloads run
        const char* expected_after;
    };
    const std::vector<Case> cases{
        {"nobody else touched it", false, "Quarnel"},
        {"the page set its own", true, "Deals \u2014 Quarnel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        title_ = "Quarnel";
        auto first = begin("a.csv");
        auto second = begin("b.csv");
        session_.progress(first.id, 10, 100);
        // The download that moved last, over the title from before the first.
        EXPECT_EQ(title_, "Quarnel \u2014 Downloading a.csv 10%");
        if (c.page_sets_title) title_ = "Deals \u2014 Quarnel";
        session_.fail(first.id);
        EXPECT_EQ(title_,
                  c.page_sets_title ? c.expected_after : "Quarnel \u2014 Downloading a.csv 10%");
        session_.progress(second.id, 50, 100);
        if (c.page_sets_title) title_ = "Deals \u2014 Quarnel";
        session_.fail(second.id);
        EXPECT_EQ(title_, c.expected_after);
    }
}

TEST_F(DownloadSessionTest, AFolderThatCannotBeMadeRefusesTheDownload) {
    fs::create_directories(root_);
    write(folder_, "a file where the folder should be");
    auto started = session_.begin(folder_, "report.csv", {}, [] {});
    EXPECT_FALSE(started);
    EXPECT_EQ(title_, "Quarnel");
    EXPECT_EQ(session_.running(), 0u);
}

}  // namespace
