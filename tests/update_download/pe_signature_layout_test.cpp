/*
 * Builds small PE32+ images in memory, places certificate tables in them and checks which ones
 * read_pe_signature_layout and signed_data_of_table accept. An unsigned base image and a table
 * made of certificate entries are joined by with_table_at, which also points the security
 * directory at the table. The table-driven test passes each image through both functions in turn
 * and compares the resulting error text. The other tests cover an image without a table and one
 * whose section table runs past the bytes supplied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "update/download/authenticode.hpp"
#include "update/download/download_errors.hpp"

namespace {

using quarnel::update::read_pe_signature_layout;
using quarnel::update::signed_data_of_table;
namespace errors = quarnel::update::errors;

// A PE32+ image as a linker lays it out: 0x400 bytes of headers, then `.text` at 0x400 and
// `.data` at 0x600 (0x200 bytes each), then whatever the case appends.
constexpr std::uint32_t kPe = 0x80;
// The 4-byte PE signature and the 20-byte file header come first, so this is 0x98.
constexpr std::uint32_t kOptional = kPe + 24;
// 112 fixed bytes and 16 data directories of 8 bytes each.
constexpr std::uint16_t kOptionalSize = 240;
// The certificate table is directory 4, counted from 0, which puts its entry at 0x98 + 112 + 32 =
// 0x128.
constexpr std::uint32_t kSecurityEntry = kOptional + 112 + 8 * 4;
constexpr std::uint32_t kProgramEnd = 0x800;

// Writes the low `width` bytes of the value in little-endian order: 0x200 with width 2 becomes 00
// 02. The range must already exist, as nothing here grows the vector.
void put(std::vector<std::byte>& file, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) file[at + i] = std::byte(value >> (8 * i));
}

std::vector<std::byte> program() {
    std::vector<std::byte> file(kProgramEnd, std::byte{0x90});
    // Zeroed headers leave the security directory entry empty, so the image is unsigned until
    // with_table_at fills it.
    std::memset(file.data(), 0, 0x400);
    file[0] = std::byte{'M'};
    file[1] = std::byte{'Z'};
    put(file, 0x3c, kPe, 4);
    std::memcpy(file.data() + kPe, "PE\0\0", 4);
    put(file, kPe + 6, 2, 2);  // sections
    put(file, kPe + 20, kOptionalSize, 2);
    // The PE32+ magic, which makes the directories start at 112 as kSecurityEntry assumes; in PE32
    // they start at 96.
    put(file, kOptional, 0x20b, 2);
    put(file, kOptional + 60, 0x400, 4);    // SizeOfHeaders
    put(file, kOptional + 112 - 4, 16, 4);  // data directories
    // Section headers follow the optional header at 0x188 and take 40 bytes each, with the raw
    // size at 16 and the raw offset at 20.
    std::uint32_t sections = kOptional + kOptionalSize;
    put(file, sections + 16, 0x200, 4);
    put(file, sections + 20, 0x400, 4);
    put(file, sections + 40 + 16, 0x200, 4);
    put(file, sections + 40 + 20, 0x600, 4);
    return file;
}

// A WIN_CERTIFICATE of `length` bytes (header included) of PKCS#7 type, padded to 8.
std::vector<std::byte> certificate(std::uint32_t length) {
    // A length of 0x1f3 (499) gives 504 bytes, 0x1f8, while the length field keeps the unpadded
    // 0x1f3.
    std::vector<std::byte> entry((length + 7) / 8 * 8, std::byte{0x30});
    put(entry, 0, length, 4);
    put(entry, 4, 0x0200, 2);
    put(entry, 6, 2, 2);
    return entry;
}

// An image with the table offset and size that an accepted layout must report.
struct Signed {
    std::vector<std::byte> file;
    std::uint32_t table = 0;
    std::uint32_t size = 0;
};

// The image is taken by value, so one base can serve several cases. A gap before `at` is filled
// with zeros, and bytes already at `at` move behind the table while the section headers keep their
// old offsets.
Signed with_table_at(std::vector<std::byte> file, std::uint32_t at,
                     const std::vector<std::byte>& table) {
    if (file.size() < at) file.resize(at, std::byte{0});
    file.insert(file.begin() + at, table.begin(), table.end());
    put(file, kSecurityEntry, at, 4);
    put(file, kSecurityEntry + 4, static_cast<std::uint32_t>(table.size()), 4);
    return {std::move(file), at, static_cast<std::uint32_t>(table.size())};
}

std::string broken(const char* why) { return errors::broken_signature(why); }

TEST(PeSignatureLayout, TheCertificateTableMustBeOneEntryAfterEverythingTheLoaderMaps) {
    auto one = certificate(0x1f3);
    auto two = one;
    auto second = certificate(0x100);
    two.insert(two.end(), second.begin(), second.end());
    auto spliced_table = one;  // the signature, then the attacker's code inside the table
    // Only the table grows, to 0x3f8 bytes; its entry still gives its length as 0x1f3.
    spliced_table.resize(one.size() + 0x200, std::byte{0xcc});

    struct Case {
        const char* name;
        Signed file;
        std::string error;  // empty: accepted
    };
    auto signed_program = with_table_at(program(), kProgramEnd, one);
    auto trailing = signed_program;
    // The directory still ends at 0x9f8 but the file now ends at 0xa00.
    trailing.file.resize(trailing.file.size() + 8, std::byte{0});
    auto past_the_file = signed_program;
    // The reverse: the directory claims 0x200 bytes, up to 0xa00, in a file that ends at 0x9f8.
    put(past_the_file.file, kSecurityEntry + 4, past_the_file.size + 8, 4);
    past_the_file.size += 8;
    auto overlay = program();
    // A table at 0x840 follows these 0x40 bytes; one inserted at 0x800 pushes them behind itself
    // and is no longer last.
    overlay.resize(kProgramEnd + 0x40, std::byte{'x'});
    auto dishonest_length = with_table_at(program(), kProgramEnd, certificate(0x1f3));
    put(dishonest_length.file, kProgramEnd, 0x400, 4);

    const Case cases[] = {
        {"signed, table last", signed_program, ""},
        {"table after an overlay", with_table_at(overlay, kProgramEnd + 0x40, one), ""},
        {"table inside a section (the splice)", with_table_at(program(), 0x400, spliced_table),
         broken("the certificate table overlaps the program")},
        {"table inside the headers", with_table_at(program(), 0x300, one),
         broken("the certificate table overlaps the program")},
        {"table not at the end", with_table_at(overlay, kProgramEnd, one),
         broken("the certificate table is not the last thing in the file")},
        {"trailing bytes", trailing,
         broken("the certificate table is not the last thing in the file")},
        {"misaligned table", with_table_at(program(), kProgramEnd + 4, one),
         broken("the certificate table is not aligned to 8 bytes")},
        {"directory past the file", past_the_file,
         broken("the certificate table lies outside the file")},
        {"two entries", with_table_at(program(), kProgramEnd, two),
         broken("the certificate table holds more than its one signature")},
        {"an entry shorter than the table", with_table_at(program(), kProgramEnd, spliced_table),
         broken("the certificate table holds more than its one signature")},
        {"an entry longer than the table", dishonest_length, broken("the signature is cut short")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::span<const std::byte> file(c.file.file);
        // The reader gets at most the first 4096 bytes along with the full size. first() needs a
        // count within the span, hence the min.
        auto layout = read_pe_signature_layout(file.first(std::min<std::size_t>(file.size(), 4096)),
                                               file.size());
        std::string error;
        if (!layout) {
            error = layout.error();
        } else {
            EXPECT_EQ(layout->table_offset, c.file.table);
            EXPECT_EQ(layout->table_size, c.file.size);
            auto data =
                signed_data_of_table(file.subspan(layout->table_offset, layout->table_size));
            if (!data) error = data.error();
        }
        // Either call can supply the error; an empty string means both succeeded.
        EXPECT_EQ(error, c.error);
    }
}

TEST(PeSignatureLayout, AnUnsignedProgramHasNoTable) {
    auto file = program();
    auto layout = read_pe_signature_layout(file, file.size());
    ASSERT_TRUE(layout);
    // No signature is a success with size 0, which keeps it distinct from a broken one.
    EXPECT_EQ(layout->table_size, 0u);
}

TEST(PeSignatureLayout, ASectionTableBeyondTheHeadersReadIsNotCheckable) {
    auto file = program();
    // 96 headers of 40 bytes from 0x188 would end at 0x1088, far past the 0x200 bytes passed
    // below.
    put(file, kPe + 6, 96, 2);
    // An aligned 8-byte table at the very end of the file, so its placement gives no other reason
    // to refuse.
    put(file, kSecurityEntry, kProgramEnd, 4);
    put(file, kSecurityEntry + 4, 8, 4);
    file.resize(kProgramEnd + 8);
    auto layout = read_pe_signature_layout(std::span(file).first(0x200), file.size());
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error(), errors::installer_not_checkable("its section table is cut short"));
}

}  // namespace
