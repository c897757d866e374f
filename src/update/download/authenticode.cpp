/*
 * Finds, from raw bytes, where a PE file keeps its signature, which bytes its Authenticode hash
 * covers and where the PKCS#7 data lies. read_pe_signature_layout checks the headers first; its
 * result feeds authenticode_hashed_ranges and locates the table that signed_data_of_table takes
 * apart. Offsets and sizes come from the file itself, so they are compared with the buffer or file
 * size before being relied on.
 */
#include "update/download/authenticode.hpp"

#include <algorithm>
#include <cstring>

#include "update/download/download_errors.hpp"

namespace quarnel::update {

namespace {

// Puts the lowest byte first: 0b 02 gives 0x20b. The caller must have checked that at + width lies
// inside `bytes`, and width may be at most 4.
std::uint32_t little_endian(std::span<const std::byte> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

constexpr std::uint16_t kPe32 = 0x10b;
constexpr std::uint16_t kPe32Plus = 0x20b;
constexpr std::uint32_t kSecurityDirectory = 4;
constexpr std::uint16_t kPkcsSignedData = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA

}  // namespace

Expected<PeSignatureLayout, std::string> read_pe_signature_layout(
    std::span<const std::byte> headers, std::uint64_t file_size) {
    auto refuse = [](const char* why) { return unexpected(errors::installer_not_checkable(why)); };
    // 0x40 bytes reach just past the 4-byte PE header offset at 0x3c.
    if (headers.size() < 0x40 || headers[0] != std::byte{'M'} || headers[1] != std::byte{'Z'}) {
        return refuse("it is no Windows program");
    }
    std::size_t pe = little_endian(headers, 0x3c, 4);
    // The first test keeps the subtraction from wrapping. The 24 bytes are the 4-byte signature
    // and the 20-byte COFF header.
    if (pe > headers.size() || headers.size() - pe < 24 ||
        std::memcmp(headers.data() + pe, "PE\0\0", 4) != 0) {
        return refuse("it is no Windows program");
    }
    std::size_t optional = pe + 24;
    std::size_t optional_size = little_endian(headers, pe + 20, 2);
    if (optional_size < 2 || headers.size() - optional < optional_size) {
        return refuse("its headers are cut short");
    }
    auto magic = static_cast<std::uint16_t>(little_endian(headers, optional, 2));
    // Where the data directories start within the optional header; the 4-byte count of entries
    // sits right before them.
    std::size_t directories;
    if (magic == kPe32) {
        directories = 96;
    } else if (magic == kPe32Plus) {
        directories = 112;
    } else {
        return refuse("its optional header is of an unknown kind");
    }
    if (optional_size < directories) return refuse("its headers are cut short");
    std::uint32_t count = little_endian(headers, optional + directories - 4, 4);
    // Entries take 8 bytes, so entry 4 starts 32 bytes in: at optional + 128 for PE32 and optional
    // + 144 for PE32+. The count must be at least 5 for it to exist.
    std::size_t entry = optional + directories + 8 * kSecurityDirectory;
    if (count <= kSecurityDirectory || optional_size < entry + 8 - optional) {
        return refuse("it has no certificate table entry");
    }
    PeSignatureLayout layout;
    layout.checksum_offset = optional + 64;
    layout.security_entry_offset = entry;
    // Unlike the other directories, this one holds a file offset, not a virtual address.
    layout.table_offset = little_endian(headers, entry, 4);
    layout.table_size = little_endian(headers, entry + 4, 4);
    // An unsigned file is a success with both fields 0, so callers have to look at table_size.
    if (layout.table_offset == 0 || layout.table_size == 0) {
        layout.table_offset = layout.table_size = 0;
        return layout;
    }
    auto broken = [](const char* why) { return unexpected(errors::broken_signature(why)); };
    // The offset is tested before the subtraction, which therefore can't wrap.
    if (layout.table_offset < entry + 8 || layout.table_offset > file_size ||
        layout.table_size > file_size - layout.table_offset) {
        return broken("the certificate table lies outside the file");
    }

    // The PE hash skips the table wherever it sits, so a table anywhere but after everything
    // the loader maps would let unsigned bytes stand in for signed ones: it must follow the
    // headers and every section's raw data, and nothing may follow it.
    std::uint64_t program_end = little_endian(headers, optional + 60, 4);  // SizeOfHeaders
    std::size_t sections = optional + optional_size;
    std::size_t section_count = little_endian(headers, pe + 6, 2);
    // Section headers take 40 bytes. Dividing avoids an overflowing product: 100 bytes left hold 2
    // headers, so a count of 3 is refused.
    if (headers.size() < sections || (headers.size() - sections) / 40 < section_count) {
        return refuse("its section table is cut short");
    }
    for (std::size_t i = 0; i < section_count; ++i) {
        std::size_t header = sections + 40 * i;
        std::uint64_t raw_size = little_endian(headers, header + 16, 4);
        std::uint64_t raw_start = little_endian(headers, header + 20, 4);
        // A section without raw data takes no room in the file, so its start is ignored.
        if (raw_size != 0) program_end = std::max(program_end, raw_start + raw_size);
    }
    if (layout.table_offset < program_end) {
        return broken("the certificate table overlaps the program");
    }
    if (layout.table_offset % 8 != 0) {
        return broken("the certificate table is not aligned to 8 bytes");
    }
    if (layout.table_offset + layout.table_size != file_size) {
        return broken("the certificate table is not the last thing in the file");
    }
    return layout;
}

// With the checksum at 216, the entry at 280 and a 200-byte table at 1000 in a 1200-byte file, the
// ranges are [0, 216), [220, 280) and [288, 1000).
std::vector<std::pair<std::uint64_t, std::uint64_t>> authenticode_hashed_ranges(
    const PeSignatureLayout& layout, std::uint64_t file_size) {
    std::uint64_t table_end = layout.table_offset + layout.table_size;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
        {0, layout.checksum_offset},
        {layout.checksum_offset + 4, layout.security_entry_offset},
        {layout.security_entry_offset + 8, layout.table_size ? layout.table_offset : file_size},
    };
    // Adds nothing for a layout from read_pe_signature_layout, where a table ends the file.
    if (layout.table_size && table_end < file_size) ranges.emplace_back(table_end, file_size);
    return ranges;
}

// The result is a view into `table`, whose buffer must outlive it.
Expected<std::span<const std::byte>, std::string> signed_data_of_table(
    std::span<const std::byte> table) {
    if (table.size() < 8) return unexpected(errors::broken_signature("the table is cut short"));
    // The length counts the 8-byte header too, hence the minimum of 8 below.
    std::uint32_t length = little_endian(table, 0, 4);
    auto type = static_cast<std::uint16_t>(little_endian(table, 6, 2));
    if (length < 8 || length > table.size()) {
        return unexpected(errors::broken_signature("the signature is cut short"));
    }
    // One WIN_CERTIFICATE, padded to 8 bytes, fills the whole table: a second entry or spare
    // bytes would be content no one checks.
    if ((std::uint64_t{length} + 7) / 8 * 8 != table.size()) {
        return unexpected(
            errors::broken_signature("the certificate table holds more than its one signature"));
    }
    if (type != kPkcsSignedData) {
        return unexpected(errors::broken_signature("the certificate is not a PKCS#7 signature"));
    }
    return table.subspan(8, length - 8);
}

}  // namespace quarnel::update
