#pragma once
// What an Authenticode-signed Windows program carries, read without trusting the system's
// verifier alone: Wine's WinVerifyTrust neither checks the chain nor compares the signed
// messageDigest with the content, so the digests are compared here with our own hashing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace quarnel::update {

// Where the pieces the Authenticode hash leaves out sit in a PE file.
struct PeSignatureLayout {
    std::uint64_t checksum_offset = 0;        // the 4-byte CheckSum field
    std::uint64_t security_entry_offset = 0;  // the 8-byte certificate table directory entry
    std::uint64_t table_offset = 0;           // the certificate table; 0 when unsigned
    std::uint64_t table_size = 0;
};

// From the first bytes of a PE file (its headers) and the file's size. Failure: why this is no
// PE file the shell can check.
Expected<PeSignatureLayout, std::string> read_pe_signature_layout(
    std::span<const std::byte> headers, std::uint64_t file_size);

// The byte ranges [begin, end) the Authenticode PE hash covers, in file order: all of the file
// but the checksum, the certificate table's directory entry and the table itself.
std::vector<std::pair<std::uint64_t, std::uint64_t>> authenticode_hashed_ranges(
    const PeSignatureLayout& layout, std::uint64_t file_size);

// The PKCS#7 SignedData of the first WIN_CERTIFICATE in the table.
Expected<std::span<const std::byte>, std::string> signed_data_of_table(
    std::span<const std::byte> table);

// The publisher an installer must be signed by: its certificate's SHA-256 (hex) and, for
// texts, its name.
struct PinnedPublisher {
    std::string certificate_sha256;
    std::string name;
    // Test builds sign with a test authority the system doesn't know: Windows' own verdict may
    // then name an untrusted root and nothing else.
    bool untrusted_root_allowed = false;
};

// Checks the SignedData: its content is SpcIndirectData whose digest (SHA-256) is `pe_hash`,
// the signed messageDigest is the SHA-256 of that content, the signature verifies with the
// signer's certificate, and that certificate is the pinned one. Windows only (crypt32).
Expected<void, std::string> verify_authenticode(std::span<const std::byte> signed_data,
                                                std::span<const unsigned char> pe_hash,
                                                const PinnedPublisher& publisher);

// Windows' own verdict on the file behind `handle` (WinVerifyTrust, no UI, revocation of the
// whole chain from the cache only), required besides ours. A revocation status the cache
// can't tell passes; a revoked certificate does not.
Expected<void, std::string> system_verifies_signature(std::intptr_t handle,
                                                      const std::filesystem::path& path,
                                                      const PinnedPublisher& publisher);

}  // namespace quarnel::update
