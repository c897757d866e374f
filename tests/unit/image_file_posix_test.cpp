// Reading the file image.from_path names: real files, links, FIFOs and kernel files in a temp
// folder, and the command as a page reaches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/commands/image_file.hpp"
#include "test_app.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::host::commands::read_regular_file;
using Json = nlohmann::json;

// A 2x1 RGBA PNG.
const std::vector<std::uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60,
    0x64, 0x62, 0x66, 0x61, 0x65, 0x63, 0xe7, 0x00, 0x00, 0x00, 0x81, 0x00, 0x25, 0x98, 0x75,
    0xd0, 0x9f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A temp folder with one file of each kind the reader has to tell apart. GoogleTest builds a new
// fixture for every test, so SetUp always starts from a new home_.
class ImageFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        write("icon.png", kPng);
        write("empty.png", {});
        write("notes.txt", {'h', 'i'});
        // One byte over the limit of 99 that the reading test passes, while kPng with its 74 bytes
        // stays under it.
        write("big.png", std::vector<std::uint8_t>(100, 7));
        fs::create_directory(dir() / "folder");
        write("folder/inner.png", kPng);
        fs::create_symlink(dir() / "icon.png", dir() / "link.png");
        fs::create_directory_symlink(dir() / "folder", dir() / "folder-link");
        // Opening a FIFO for reading normally blocks until a writer comes, so a reader that opens
        // it carelessly would hang the test. If the FIFO can't be made, the fatal assertion keeps
        // the test body from running.
        ASSERT_EQ(::mkfifo((dir() / "fifo.png").c_str(), 0600), 0);
    }

    fs::path dir() const { return home_.root; }
    std::string at(const std::string& name) const { return (dir() / name).string(); }
    // The parent folder must exist already, which is why SetUp creates "folder" before it writes
    // the file inside.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(dir() / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    quarnel::testing::TempHome home_;
};

TEST_F(ImageFiles, OnlyRegularFilesAreReadAndOnlyUpToTheLimit) {
    struct Case {
        std::string path;
        std::optional<std::size_t> size;  // none: refused
    };
    // Zero and none differ here: an empty regular file is read successfully as 0 bytes. The files
    // under /proc call themselves regular, so the file type alone isn't enough to refuse them.
    const Case cases[] = {
        {at("icon.png"), kPng.size()},
        {at("empty.png"), 0},
        {at("big.png"), std::nullopt},               // over the limit of 99 bytes below
        {at("folder-link/inner.png"), kPng.size()},  // a link before the last component
        {at("link.png"), std::nullopt},              // a link as the last component
        {at("folder"), std::nullopt},
        {at("fifo.png"), std::nullopt},  // refused at once, with no writer to wait for
        {at("missing.png"), std::nullopt},
        {"/proc/self/status", std::nullopt},
        {"/proc/self/pagemap", std::nullopt},
        {"/sys/kernel/notes", std::nullopt},
        {"/dev/null", std::nullopt},
        {"/dev/zero", std::nullopt},
    };
    for (const auto& c : cases) {
        auto bytes = read_regular_file(c.path, 99, {});
        EXPECT_EQ(bytes ? std::optional(bytes->size()) : std::nullopt, c.size) << c.path;
    }
    // The table compares sizes only; this checks that the bytes themselves arrive unchanged.
    EXPECT_EQ(read_regular_file(at("icon.png"), 99, {}), kPng);
}

// What the page gets from host:image.from_path.
class FromPath : public ImageFiles {
  protected:
    struct Answer {
        bool ok = false;
        std::string text;
        std::thread::id thread;
    };

    // Settles later, from the app's background thread.
    std::future<Answer> from_path(const Json& args) {
        // The answer may come after this function has returned, so the callback shares ownership
        // of the promise. A promise takes one value only, so this also counts on the call being
        // settled once.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        test_.core->dispatch_host_command(
            quarnel::host::Invoke{"host:image.from_path", args, "main", "https://example.test/",
                                  quarnel::host::Responder([promise](bool ok, std::string text) {
                                      promise->set_value({ok, text, std::this_thread::get_id()});
                                  })},
            "not found");
        return answer;
    }

    // Returns the answer as soon as the dispatch is back, so it works only for a command that
    // settles before then; the callback writes to a local variable. A refusal's text is returned
    // in the same way as a result.
    std::string size_of(std::uint32_t rid) {
        std::string text;
        test_.core->dispatch_host_command(
            quarnel::host::Invoke{
                "host:image.size", Json{{"rid", rid}}, "main", "",
                quarnel::host::Responder([&text](bool, std::string answer) { text = answer; })},
            "not found");
        return text;
    }

    // Built after the base class's home_ and destroyed before it, so the temp folder is there for
    // the app's whole life.
    quarnel::testing::TestApp test_ = quarnel::testing::TestApp::make();
};

TEST_F(FromPath, ReadsOffTheCallingThreadAndRefusesEveryOtherFileAlike) {
    test_.add_window("main");
    auto made = from_path({{"path", at("icon.png")}}).get();
    ASSERT_TRUE(made.ok) << made.text;
    EXPECT_NE(made.thread, std::this_thread::get_id());
    EXPECT_EQ(size_of(Json::parse(made.text)["rid"].get<std::uint32_t>()),
              R"({"height":1,"width":2})");

    // Missing, refused or not an image: the page can't tell which.
    const std::vector<std::string> refused_paths = {
        at("missing.png"),    at("link.png"),  at("fifo.png"),
        at("folder"),         at("notes.txt"), at("empty.png"),
        "/proc/self/pagemap", "/dev/zero",     "relative/icon.png"};
    for (const auto& path : refused_paths) {
        auto refused = from_path({{"path", path}}).get();
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(refused.text, "image file " + path + " can't be read as a PNG or ICO image");
    }
    // Mistakes in the arguments have texts of their own, which reveal nothing about the disk.
    EXPECT_EQ(from_path({{"path", 5}}).get().text, "path must be a string");
    EXPECT_EQ(from_path(Json::object()).get().text, "path is required");
}

TEST_F(FromPath, AFileReadForAPageThatWentReachesNoOtherPageAndFewReadsWaitAtOnce) {
    auto main = test_.add_window("main");
    // The background thread is held busy while the calls come in.
    std::latch started(1), release(1);
    ASSERT_TRUE(test_.app.run_in_background([&](std::stop_token) {
        started.count_down();
        release.wait();
    }));
    // Without this wait the calls could be queued before the thread is blocked, and some might
    // finish before the limit is tested.
    started.wait();
    std::vector<std::future<Answer>> waiting;
    for (int i = 0; i < 16; ++i) waiting.push_back(from_path({{"path", at("icon.png")}}));
    // The 17th call meets 16 unfinished ones. Its get() returns while the background thread is
    // still held, so the refusal can't depend on that thread.
    auto refused = from_path({{"path", at("icon.png")}}).get();
    EXPECT_EQ(refused.text, "too many files are being read; try again when they are done");

    // The page has to be replaced before the thread is released; otherwise some reads could finish
    // for the page that asked for them.
    test_.core->on_window_event(
        *main, quarnel::host::WindowEvent{quarnel::host::WindowEvent::Kind::PageReplaced, {}, {}});
    release.count_down();
    for (auto& answer : waiting) EXPECT_EQ(answer.get().text, "the page is gone");
    // The new page has the same label, "main", so an image kept for the old page would show up
    // here.
    EXPECT_TRUE(test_.app.resources("main")->all<quarnel::host::Resource>().empty());
}

}  // namespace
