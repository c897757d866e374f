#pragma once
// Turning received byte counts into the percentages the page is told about.
#include <cstdint>
#include <functional>
#include <optional>

namespace quarnel::update {

using ProgressSink = std::function<void(std::uint32_t percent)>;

// Reports each distinct whole percentage of the announced length once, capped at 99 so that
// 100 always means "the whole body has arrived" (a gzip body can outgrow its length).
class DownloadProgress {
  public:
    DownloadProgress(const ProgressSink& sink, std::optional<std::uint64_t> announced_length)
        : sink_(sink), announced_length_(announced_length) {}

    // After each non-empty read.
    void add_received(std::uint64_t count);
    // After the last read; always reports 100.
    void finish();

    std::uint64_t received() const { return received_; }

  private:
    const ProgressSink& sink_;
    std::optional<std::uint64_t> announced_length_;
    std::uint64_t received_ = 0;
    std::optional<std::uint32_t> last_reported_;
};

}  // namespace quarnel::update
