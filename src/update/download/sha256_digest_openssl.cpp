/*
 * Computes SHA-256 with OpenSSL over any number of added pieces, with one context per object from
 * construction to finish_hex.
 */
#include <openssl/evp.h>

#include <new>

#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

namespace {

EVP_MD_CTX* as_context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

void Sha256Digest::ContextDeleter::operator()(void* context) const {
    EVP_MD_CTX_free(as_context(context));
}

Sha256Digest::Sha256Digest() : context_(EVP_MD_CTX_new()) {
    // A missing context and a failed setup both end in bad_alloc, so a constructed object is ready
    // for add.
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
    // OpenSSL sets length to the bytes written, 32 for SHA-256, and only those are turned into
    // text.
    EVP_DigestFinal_ex(as_context(context_.get()), digest, &length);
    return lower_hex(std::span<const unsigned char>(digest, length));
}

}  // namespace quarnel::update
