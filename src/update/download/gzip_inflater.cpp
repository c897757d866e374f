/*
 * Runs zlib's inflate over a body that comes in pieces. One z_stream keeps the decoder's position
 * between feed() calls, so a piece may end anywhere, and decoded bytes reach the sink through one
 * reused buffer. After the last piece the caller has to ask finished(), as kMore alone doesn't
 * tell a complete body from one cut short.
 */
#include "update/download/gzip_inflater.hpp"

#include <zlib.h>

#include <new>
#include <vector>

namespace quarnel::update {

struct GzipInflater::State {
    // Stays at one heap address, because zlib's internal state points back to it.
    z_stream stream{};
    std::vector<std::byte> out = std::vector<std::byte>(65'536);
    std::string error;
};

GzipInflater::GzipInflater() : state_(std::make_unique<State>()) {
    // 16 + MAX_WBITS: a gzip wrapper, not a bare zlib one.
    if (inflateInit2(&state_->stream, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
}

GzipInflater::~GzipInflater() { inflateEnd(&state_->stream); }

GzipInflater::Fed GzipInflater::feed(std::span<const std::byte> encoded, const Sink& sink) {
    z_stream& z = state_->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(encoded.data()));
    z.avail_in = static_cast<uInt>(encoded.size());
    while (z.avail_in > 0 && !finished_) {
        z.next_out = reinterpret_cast<Bytef*>(state_->out.data());
        z.avail_out = static_cast<uInt>(state_->out.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible, so it doesn't count as corrupt
        // data.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            state_->error = z.msg ? z.msg : "invalid gzip data";
            return Fed::kCorrupt;
        }
        std::size_t produced = state_->out.size() - z.avail_out;
        // The next round overwrites this buffer, so the sink has to use or copy the bytes before
        // it returns.
        if (produced > 0 && !sink(std::span<const std::byte>(state_->out.data(), produced))) {
            return Fed::kStopped;
        }
        if (rc == Z_STREAM_END) finished_ = true;
        if (rc == Z_BUF_ERROR && produced == 0) break;  // needs more input
    }
    return Fed::kMore;
}

std::string GzipInflater::error() const {
    if (!state_->error.empty()) return state_->error;
    return finished_ ? std::string() : std::string("gzip data ended early");
}

}  // namespace quarnel::update
