/*
 * Adds up received bytes and calls the sink when the whole percentage changes. Without an
 * announced length only finish() reports. The sink is held by reference and must outlive the
 * object.
 */
#include "update/download/download_progress.hpp"

#include <algorithm>
#include <limits>

namespace quarnel::update {

namespace {

std::uint32_t capped_percent(std::uint64_t received, std::uint64_t length) {
    constexpr std::uint64_t kCap = 99;
    // Also catches a length of 0 before the divisions below.
    if (received >= length) {
        return kCap;
    }
    if (received <= std::numeric_limits<std::uint64_t>::max() / 100) {
        return static_cast<std::uint32_t>(std::min(kCap, received * 100 / length));
    }
    // Only lengths beyond 10^17 bytes get here; one coarser division can't overflow.
    return static_cast<std::uint32_t>(std::min(kCap, received / (length / 100)));
}

}  // namespace

void DownloadProgress::add_received(std::uint64_t count) {
    received_ += count;
    if (!announced_length_) {
        return;
    }
    std::uint32_t percent = capped_percent(received_, *announced_length_);
    // Starts empty, so a first 0 is reported too. Of 1000 bytes, reads of 5, 3 and 292 report 0,
    // nothing, then 30.
    if (last_reported_ != percent) {
        last_reported_ = percent;
        if (sink_) {
            sink_(percent);
        }
    }
}

void DownloadProgress::finish() {
    if (sink_) {
        sink_(100);
    }
}

}  // namespace quarnel::update
