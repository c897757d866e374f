/*
 * Reads the held file through its handle: first the headers, to find the signature table, then the
 * whole content once for both digests. The content digest is compared before the signature is
 * looked at, and the signature must pass the program's own check and then the system's. The first
 * failure ends the check with its text.
 */
#include <algorithm>
#include <vector>

#include "update/download/download_errors.hpp"
#include "update/download/installer_check.hpp"
#include "update/download/sha256_digest.hpp"

namespace quarnel::update {

namespace {

constexpr std::size_t kHeaderBytes = 8192;  // headers and a full section table
constexpr std::size_t kChunk = 1 << 20;

}  // namespace

Expected<void, std::string> check_held_installer(const platform::LaunchableFile& file,
                                                 std::string_view expected_sha256,
                                                 const PinnedPublisher& publisher) {
    auto size = file.size();
    if (!size) return unexpected(size.error());
    // A file shorter than 8192 bytes gets a buffer of just its own size.
    std::vector<std::byte> headers(std::min<std::uint64_t>(*size, kHeaderBytes));
    if (auto read = file.read_at(0, headers); !read) return unexpected(read.error());
    auto layout = read_pe_signature_layout(headers, *size);
    if (!layout) return unexpected(layout.error());

    // One pass feeds both digests: the whole file's, and the Authenticode hash of the parts
    // the signature covers.
    Sha256Digest whole;
    Sha256Digest program;
    auto ranges = authenticode_hashed_ranges(*layout, *size);
    std::vector<std::byte> chunk(kChunk);
    for (std::uint64_t at = 0; at < *size;) {
        auto read =
            file.read_at(at, std::span(chunk).first(std::min<std::uint64_t>(kChunk, *size - at)));
        if (!read) return unexpected(read.error());
        // A file that ends early stops the loop; the digest of the shorter content then fails the
        // comparison below.
        if (*read == 0) break;
        std::span<const std::byte> piece(chunk.data(), *read);
        whole.add(piece);
        for (auto [begin, end] : ranges) {
            // The overlap of this chunk and the range, in file offsets. For a chunk at 1048576
            // with 1048576 bytes and a range from 100 to 2000000, it runs from 1048576 to 2000000,
            // so the first 951424 bytes of the piece are added.
            std::uint64_t from = std::max(begin, at), to = std::min(end, at + *read);
            if (from < to) program.add(piece.subspan(from - at, to - from));
        }
        at += *read;
    }
    if (!digest_text_matches(expected_sha256, whole.finish_hex())) {
        return unexpected(errors::changed_before_launch());
    }
    if (layout->table_size == 0) return unexpected(errors::unsigned_installer());

    std::vector<std::byte> table(layout->table_size);
    auto read = file.read_at(layout->table_offset, table);
    if (!read) return unexpected(read.error());
    auto signed_data = signed_data_of_table(std::span(table).first(*read));
    if (!signed_data) return unexpected(signed_data.error());
    std::string program_hex = program.finish_hex();
    std::vector<unsigned char> program_digest;
    // Two hex digits make one byte: "0a" becomes 10.
    for (std::size_t i = 0; i + 1 < program_hex.size(); i += 2) {
        program_digest.push_back(
            static_cast<unsigned char>(std::stoi(program_hex.substr(i, 2), nullptr, 16)));
    }
    if (auto ours = verify_authenticode(*signed_data, program_digest, publisher); !ours) {
        return ours;
    }
    return system_verifies_signature(file.native_handle(), file.path(), publisher);
}

}  // namespace quarnel::update
