#include <windows.h>
//
#include <bcrypt.h>

#include <new>

#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

namespace {

constexpr ULONG kSha256Bytes = 32;

// Opened once and kept for the process's life: opening a provider is the costly part.
BCRYPT_ALG_HANDLE sha256_provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            handle = nullptr;
        }
        return handle;
    }();
    return provider;
}

}  // namespace

void Sha256Digest::ContextDeleter::operator()(void* context) const {
    ::BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(context));
}

Sha256Digest::Sha256Digest() {
    BCRYPT_ALG_HANDLE provider = sha256_provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // No object buffer of ours: BCrypt allocates the hash state itself.
    if (!provider ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::bad_alloc();
    }
    context_.reset(hash);
}

void Sha256Digest::add(std::span<const std::byte> bytes) {
    auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    std::size_t left = bytes.size();
    while (left > 0) {  // BCryptHashData takes a 32-bit count
        ULONG chunk = left > 0x40000000u ? 0x40000000u : static_cast<ULONG>(left);
        ::BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(context_.get()), data, chunk, 0);
        data += chunk;
        left -= chunk;
    }
}

std::string Sha256Digest::finish_hex() {
    unsigned char digest[kSha256Bytes] = {};
    ::BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(context_.get()), digest, kSha256Bytes, 0);
    return lower_hex(digest);
}

}  // namespace quarnel::update
