/*
 * Hashes bytes piece by piece with OpenSSL and compares digest texts without regard to letter
 * case. The context is set up by the constructor, fed by each add and closed by finish_hex.
 */
#include "update/download/sha256_digest.hpp"

#include <openssl/evp.h>

#include <new>

namespace quarnel::update {

namespace {

EVP_MD_CTX* as_context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void Sha256Digest::ContextDeleter::operator()(void* context) const {
    EVP_MD_CTX_free(as_context(context));
}

Sha256Digest::Sha256Digest() : context_(EVP_MD_CTX_new()) {
    // If the setup fails after the allocation, the already built context_ member frees the context
    // during the throw.
    if (!context_ || EVP_DigestInit_ex(as_context(context_.get()), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

void Sha256Digest::add(std::span<const std::byte> bytes) {
    EVP_DigestUpdate(as_context(context_.get()), bytes.data(), bytes.size());
}

std::string Sha256Digest::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(as_context(context_.get()), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: the byte 0x3f gives "3", then "f".
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0f]);
    }
    return text;
}

bool digest_text_matches(std::string_view expected, std::string_view actual) {
    // Equal lengths keep the index below inside both texts. Two empty texts match, so a caller has
    // to refuse an empty expected digest itself.
    if (expected.size() != actual.size()) {
        return false;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (fold_ascii(expected[i]) != fold_ascii(actual[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quarnel::update
