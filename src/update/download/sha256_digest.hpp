#pragma once
// Streaming SHA-256 and the comparison of its text with the digest the page supplied.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quarnel::update {

class Sha256Digest {
  public:
    Sha256Digest();
    void add(std::span<const std::byte> bytes);
    // Lower-case hexadecimal, 64 characters. Call once.
    std::string finish_hex();

  private:
    struct ContextDeleter {
        void operator()(void* context) const;
    };
    std::unique_ptr<void, ContextDeleter> context_;
};

// Lower-case hexadecimal, two characters per byte, high nibble first.
std::string lower_hex(std::span<const unsigned char> bytes);

// Same length and equal after folding ASCII letters to one case; nothing trimmed.
bool digest_text_matches(std::string_view expected, std::string_view actual);

}  // namespace quarnel::update
