#pragma once
// Hashes and writes the installer body on a helper thread while the next bytes arrive, so
// SHA-256 and the disk don't hold up the network. Bytes are gathered in 65,536-byte buffers
// (three of them, allocated once), so memory stays flat whatever the installer's size.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/expected.hpp"
#include "platform/output_file.hpp"
#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

class HashingWriter {
  public:
    static constexpr std::size_t kBufferSize = 65'536;

    explicit HashingWriter(platform::OutputFile& file);
    ~HashingWriter();  // gives up: queued bytes are dropped
    HashingWriter(const HashingWriter&) = delete;
    HashingWriter& operator=(const HashingWriter&) = delete;

    // Queues bytes in order. False once a write has failed; finish() then has the text.
    bool append(std::span<const std::byte> bytes);

    // Hashes and writes everything queued. The lower-case hex digest, or the first write
    // failure's text. Call once.
    Expected<std::string, std::string> finish();

  private:
    struct Filled {
        std::size_t buffer;
        std::size_t size;
    };

    void hash_and_write(const Filled& filled);  // helper thread, or inline without one
    void helper_loop();
    bool hand_over_current();
    void stop_helper(bool drop_queued);

    platform::OutputFile& file_;
    Sha256Digest digest_;
    std::vector<std::vector<std::byte>> buffers_;
    std::size_t current_ = 0;
    std::size_t current_size_ = 0;

    std::mutex mutex_;
    std::condition_variable free_cv_;
    std::condition_variable filled_cv_;
    std::deque<std::size_t> free_;
    std::deque<Filled> filled_;
    bool closing_ = false;
    bool dropping_ = false;
    std::optional<std::string> failure_;
    std::optional<std::thread> helper_;  // absent if no thread could be started
};

}  // namespace quarnel::update
