#pragma once
// Decoding a gzip body as it streams in, for HTTP clients that ask for gzip but can't decode
// it themselves (WinHTTP before Windows 8.1, and Wine's).
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quarnel::update {

class GzipInflater {
  public:
    // Receives each decoded piece (at most 65,536 bytes); false stops the decoding.
    using Sink = std::function<bool(std::span<const std::byte>)>;
    enum class Fed { kMore, kStopped, kCorrupt };

    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    Fed feed(std::span<const std::byte> encoded, const Sink& sink);
    // True once the whole gzip stream, trailer included, has been decoded.
    bool finished() const { return finished_; }
    // What was wrong with the data after kCorrupt, or with the end of it.
    std::string error() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    bool finished_ = false;
};

}  // namespace quarnel::update
