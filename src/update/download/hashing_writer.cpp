/*
 * Passes buffer indexes around a ring: append() fills the current buffer, hand_over_current()
 * queues it, and the helper hashes and writes it and puts its index back on the free list. The
 * mutex guards both queues, the flags and failure_. Buffer contents, digest_ and the file are used
 * without it, since an index belongs to one side at a time and one thread does all the hashing.
 * append() and finish() expect a single calling thread.
 */
#include "update/download/hashing_writer.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace quarnel::update {

namespace {
// One buffer being filled, one being hashed and written, one waiting between them.
constexpr std::size_t kBufferCount = 3;
}  // namespace

HashingWriter::HashingWriter(platform::OutputFile& file)
    : file_(file), buffers_(kBufferCount, std::vector<std::byte>(kBufferSize)) {
    // Buffer 0 is already the current one, so only 1 and 2 start out free.
    for (std::size_t i = 1; i < kBufferCount; ++i) {
        free_.push_back(i);
    }
    try {
        helper_.emplace([this] { helper_loop(); });
    } catch (const std::system_error&) {
        // Without a helper the same work runs inline; slower, never wrong.
    }
}

HashingWriter::~HashingWriter() { stop_helper(true); }

// Call it without holding the mutex, which isn't recursive and is taken here to record a failure.
void HashingWriter::hash_and_write(const Filled& filled) {
    auto bytes = std::span<const std::byte>(buffers_[filled.buffer].data(), filled.size);
    digest_.add(bytes);
    auto written = file_.write_all(bytes);
    if (!written) {
        std::lock_guard lock(mutex_);
        failure_ = written.error();
    }
}

void HashingWriter::helper_loop() {
    while (true) {
        Filled next{};
        {
            std::unique_lock lock(mutex_);
            filled_cv_.wait(lock, [&] { return !filled_.empty() || closing_; });
            // Closing alone doesn't end the loop while buffers are queued, so finish() gets them
            // all handled; dropping_ ends it at once.
            if (filled_.empty() || dropping_) {
                return;
            }
            next = filled_.front();
            filled_.pop_front();
            if (failure_) {  // after a failed write the rest only goes back to the pool
                free_.push_back(next.buffer);
                free_cv_.notify_one();
                continue;
            }
        }
        hash_and_write(next);
        std::lock_guard lock(mutex_);
        free_.push_back(next.buffer);
        free_cv_.notify_one();
    }
}

bool HashingWriter::hand_over_current() {
    Filled filled{current_, current_size_};
    if (!helper_) {
        hash_and_write(filled);
        current_size_ = 0;
        std::lock_guard lock(mutex_);
        return !failure_;
    }
    std::unique_lock lock(mutex_);
    filled_.push_back(filled);
    filled_cv_.notify_one();
    // Blocks while both other buffers are in use, which holds the caller to the pace of the disk
    // instead of letting memory grow.
    free_cv_.wait(lock, [&] { return !free_.empty() || failure_; });
    if (failure_) {
        return false;
    }
    current_ = free_.front();
    free_.pop_front();
    current_size_ = 0;
    return true;
}

bool HashingWriter::append(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        std::size_t n = std::min(bytes.size(), kBufferSize - current_size_);
        std::memcpy(buffers_[current_].data() + current_size_, bytes.data(), n);
        current_size_ += n;
        bytes = bytes.subspan(n);
        // Only a full buffer is handed over: 70,000 bytes into an empty one pass on 65,536 and
        // leave 4,464 waiting.
        if (current_size_ == kBufferSize && !hand_over_current()) {
            return false;
        }
    }
    // Reports a failed write of an earlier buffer even when this call filled none.
    std::lock_guard lock(mutex_);
    return !failure_;
}

void HashingWriter::stop_helper(bool drop_queued) {
    if (!helper_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        dropping_ = drop_queued;
    }
    filled_cv_.notify_one();
    helper_->join();
    helper_.reset();
}

Expected<std::string, std::string> HashingWriter::finish() {
    if (current_size_ > 0) {
        Filled last{current_, current_size_};
        current_size_ = 0;
        if (helper_) {
            std::lock_guard lock(mutex_);
            // Needs no notify of its own, as stop_helper() wakes the helper right after.
            filled_.push_back(last);
        } else {
            hash_and_write(last);
        }
    }
    stop_helper(false);
    // Readable without the lock, because the helper has been joined by now.
    if (failure_) {
        return unexpected(*failure_);
    }
    return digest_.finish_hex();
}

}  // namespace quarnel::update
