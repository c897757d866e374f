// Platform services through their own interfaces, on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/mark_of_the_web.hpp"
#include "platform/output_file.hpp"
#include "platform/temp_dir.hpp"
#include "platform/thread.hpp"
#include "platform/utf8.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScratchFolder : public ::testing::Test {
  protected:
    ScratchFolder() {
        std::random_device random;
        auto temp = quarnel::platform::temp_dir();
        EXPECT_TRUE(temp);
        do {
            path_ = *temp / ("quarnel-platform-test-" + std::to_string(random()));
        } while (!fs::create_directory(path_));
    }
    ~ScratchFolder() override {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

  private:
    fs::path path_;
};

// What a download records of its source: never credentials or a fragment, nothing for addresses
// that say nothing (data:, file:), the origin for a blob.
TEST(MarkOfTheWeb, RecordedAddressesAndTheZoneIdentifierBrowsersWrite) {
    using quarnel::platform::recorded_address;
    struct Case {
        const char* address;
        const char* recorded;
    };
    const Case cases[] = {
        {"https://app.example/files/report.csv?v=2", "https://app.example/files/report.csv?v=2"},
        {"https://user:secret@app.example/f.bin#part", "https://app.example/f.bin"},
        {"HTTP://App.Example:80/a b", "http://app.example/a%20b"},
        {"blob:https://app.example/5e1c-4f", "https://app.example/"},
        {"blob:null/5e1c-4f", ""},
        {"data:text/plain,hi", ""},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(recorded_address(c.address), c.recorded) << c.address;

    EXPECT_EQ(quarnel::platform::zone_identifier(
                  {"https://u:p@files.example/get?id=1#x", "https://app.example/list#top"}),
              "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://app.example/list\r\n"
              "HostUrl=https://files.example/get?id=1\r\n");
    // A made-up file still counts as from the internet.
    EXPECT_EQ(quarnel::platform::zone_identifier({"data:text/csv,a", ""}),
              "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n");
}

TEST(TempDir, IsAnExistingAbsoluteFolder) {
    auto dir = quarnel::platform::temp_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(dir->is_absolute()) << dir->string();
    EXPECT_TRUE(fs::is_directory(*dir)) << dir->string();
}

using AtomicFile = ScratchFolder;

TEST_F(AtomicFile, CreatesThenReplacesLeavingNoTemporaryFile) {
    auto file = path() / "channel.json";
    ASSERT_TRUE(quarnel::platform::write_file_atomically(file, "first"));
    EXPECT_EQ(read_file(file), "first");
    ASSERT_TRUE(quarnel::platform::write_file_atomically(file, std::string(100'000, 'x')));
    EXPECT_EQ(read_file(file), std::string(100'000, 'x'));
    ASSERT_TRUE(quarnel::platform::write_file_atomically(file, ""));
    EXPECT_EQ(read_file(file), "");
    EXPECT_EQ(names(), std::vector<std::string>{"channel.json"});
}

TEST_F(AtomicFile, AFailedReplaceKeepsWhatWasThereAndCleansUp) {
    fs::create_directory(path() / "folder");
    std::ofstream(path() / "folder" / "inside") << "kept";
    struct Case {
        const char* name;
        fs::path target;
    };
    const Case cases[] = {
        {"a non-empty folder in the way", path() / "folder"},
        {"the folder is missing", path() / "missing" / "channel.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = quarnel::platform::write_file_atomically(c.target, "new");
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
        EXPECT_EQ(read_file(path() / "folder" / "inside"), "kept");
        EXPECT_EQ(names(), std::vector<std::string>{"folder"});
    }
}

using OutputFileTest = ScratchFolder;

TEST_F(OutputFileTest, EmptiesAnExistingFileAndWritesEveryByte) {
    auto file = path() / "out.bin";
    std::ofstream(file) << "older and longer content";
    {
        auto out = quarnel::platform::OutputFile::create(file);
        ASSERT_TRUE(out) << out.error();
        std::string data(200'000, 'z');
        ASSERT_TRUE(out->write_all(std::as_bytes(std::span(data.data(), data.size()))));
    }
    EXPECT_EQ(read_file(file), std::string(200'000, 'z'));
}

TEST_F(OutputFileTest, AFileThatCannotBeCreatedGivesTheCRuntimeErrorText) {
    auto created = quarnel::platform::OutputFile::create(path() / "missing" / "out.bin");
    ASSERT_FALSE(created);
    // ENOENT through the generic category, whatever the system's own numbering of errors.
    EXPECT_EQ(created.error(), std::error_code(ENOENT, std::generic_category()).message() +
                                   " (os error " + std::to_string(ENOENT) + ")");
}

TEST(SizedThread, RunsTheBodyOnAnotherThreadAndWaitsForIt) {
    std::thread::id ran_on;
    auto ran = quarnel::platform::run_on_sized_thread("app-description", 8 * 1024 * 1024,
                                                      [&] { ran_on = std::this_thread::get_id(); });
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_NE(ran_on, std::thread::id());
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(quarnel::platform::is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    for (std::string bad :
         {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
        EXPECT_FALSE(quarnel::platform::is_valid_utf8(bad)) << bad.size();
    }
}

}  // namespace
