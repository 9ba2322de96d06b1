/*
 * Pins down the archive format at the byte level: the layout of the header and index entries, and
 * which headers, sequence numbers, entry tables and trailers count as valid. The header and table
 * validation tests run lists of named cases, each changing a good structure and comparing the
 * verdict. Checksums are recomputed after a change wherever the rule under test is another one,
 * since a stale checksum would have the structure refused for the wrong reason. Table supplies the
 * good entry table for the index tests.
 */
#include "base/rtl/exe/exeformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/rtl/crc.h"

namespace exeformat_test {

namespace {

std::vector<u8> Bytes(const void *p, size_t n) {
    return std::vector<u8>((const u8 *)p, (const u8 *)p + n);
}

TEST(ArchiveFormat, HeaderBytesAreLittleEndianAtFixedOffsets) {
    ArchiveHeader header;
    ArchiveHeaderInit(&header, 512);
    header.mftOffset = 0x0102030405060708ull;
    header.mftSize = 0x11223344;
    header.flags = HEADER_FLAG_MODIFYING;
    std::vector<u8> expected = {
        0x33, 0x51, 0x5A, 0x1A,  // "3QZ" 0x1A: 0x1A5A5132 + program id 1
        32, 0, 0, 0,             // header size
        0x00, 0x02, 0, 0,        // block size 512
        0, 0, 0, 0,              // CRC, checked below
        8, 7, 6, 5, 4, 3, 2, 1,  // MFT offset
        0x44, 0x33, 0x22, 0x11,  // MFT size
        1, 0, 0, 0,              // flags
    };
    // The CRC starts from 0 and runs over the first 12 bytes alone: signature, header size and
    // block size. It is stored at byte 12, right behind them, so the fields set above after the
    // init don't disturb it.
    u32 crc = CrcCompute(0, expected.data(), 12);
    memcpy(&expected[12], &crc, 4);
    EXPECT_EQ(Bytes(&header, sizeof(header)), expected);
    EXPECT_TRUE(ArchiveHeaderIsValid(header));
    EXPECT_TRUE(header.IsModificationInProgress());
}

TEST(ArchiveFormat, MftEntryAndDescriptorBytes) {
    MftEntry entry = {};
    // An entry takes 24 bytes: offset 8, size 4, extra bytes 2, flags 1, stream number 1, next
    // entry 4 and CRC 4. The two flags together make the byte 3.
    entry.alloc = {0x200, 0x1234, 8, FLAG_ENTRY_USED | FLAG_FIRST_STREAM, 255, 17, 0xAABBCCDD};
    std::vector<u8> expected = {0, 2, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0, 8, 0, 3, 255,
                                17, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(Bytes(&entry, sizeof(entry)), expected);

    MftEntry descriptor = {};
    // The descriptor is entry 0 of the table and overlays the same 24 bytes as an alloc entry. Its
    // count sits at byte 12 and includes the descriptor itself; 16 is the smallest count accepted,
    // so 15 fails below.
    descriptor.descriptor.signature = MftDescriptor::SIGNATURE;
    descriptor.descriptor.sequence = 7;
    descriptor.descriptor.entryCount = 16;
    std::vector<u8> expectedDescriptor = {'M', 'f', 't', 0x1A, 7, 0, 0, 0, 0, 0, 0, 0,
                                          16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(&descriptor, sizeof(descriptor)), expectedDescriptor);
    EXPECT_TRUE(ArchiveIsMftDescriptor(&descriptor));
    descriptor.descriptor.entryCount = 15;
    EXPECT_FALSE(ArchiveIsMftDescriptor(&descriptor));
}

TEST(ArchiveFormat, HeaderValidation) {
    struct Case {
        const char *name;
        std::function<void(ArchiveHeader *)> change;
        // Set where a field under the CRC changes but another rule must give the verdict: block
        // size 768 with a stale CRC would be refused without its power-of-two rule ever being
        // tested.
        bool recomputeCrc;
        bool valid;
    } cases[] = {
        {"fresh", [](ArchiveHeader *) {}, false, true},
        {"block size 1", [](ArchiveHeader *h) { h->blockSize = 1; }, true, true},
        {"block size 65536", [](ArchiveHeader *h) { h->blockSize = 65536; }, true, true},
        {"block size 131072", [](ArchiveHeader *h) { h->blockSize = 131072; }, true, false},
        {"block size 0", [](ArchiveHeader *h) { h->blockSize = 0; }, true, false},
        {"block size 768", [](ArchiveHeader *h) { h->blockSize = 768; }, true, false},
        {"header size 33", [](ArchiveHeader *h) { h->headerSize = 33; }, true, true},
        {"header size 31", [](ArchiveHeader *h) { h->headerSize = 31; }, true, false},
        {"other program", [](ArchiveHeader *h) { h->signature += 1; }, true, false},
        {"bad CRC", [](ArchiveHeader *h) { h->headerCrc ^= 1; }, false, false},
        {"block size changed under its CRC", [](ArchiveHeader *h) { h->blockSize = 1024; }, false, false},
        // Bytes 16-31 are not covered by the CRC.
        {"MFT fields", [](ArchiveHeader *h) { h->mftOffset = ~0ull, h->mftSize = 5, h->flags = ~0u; }, false, true},
    };
    for (const Case &c : cases) {
        ArchiveHeader header;
        ArchiveHeaderInit(&header, 512);
        c.change(&header);
        if (c.recomputeCrc)
            header.headerCrc = ArchiveHeaderCrc(header);
        EXPECT_EQ(c.valid, ArchiveHeaderIsValid(header)) << c.name;
    }
    ArchiveHeader blank = {};
    EXPECT_TRUE(ArchiveHeaderIsBlank(blank));
    blank.flags = 1;
    EXPECT_FALSE(ArchiveHeaderIsBlank(blank));
}

TEST(ArchiveFormat, SequenceWrapsPastZero) {
    EXPECT_EQ(1u, ArchiveSequenceNext(0xFFFFFFFF));
    EXPECT_EQ(8u, ArchiveSequenceNext(7));
    // The expected order is that of a - b taken modulo 2^32 as a signed number. 1 - 0xFFFFFFFF
    // gives 2, so 1 is newer across the wrap; 0x80000000 - 1 gives 0x7FFFFFFF and is still newer,
    // while 0x80000001 - 1 gives 0x80000000 and is not.
    struct {
        u32 a, b;
        bool newer;
    } cases[] = {{8, 7, true}, {7, 8, false}, {7, 7, false}, {1, 0xFFFFFFFF, true},
                 {0xFFFFFFFF, 1, false}, {0x80000000, 1, true}, {0x80000001, 1, false}, {0x7FFFFFFF, 0, true}};
    for (const auto &c : cases)
        EXPECT_EQ(c.newer, ArchiveSequenceIsNewer(c.a, c.b)) << c.a << " vs " << c.b;
}

// A valid MFT of `count` entries at `offset` in a file of `fileSize` bytes,
// block size 512, with the header at 0 and the table's own entry.
struct Table {
    std::vector<MftEntry> entries;
    u64 offset = 4096;
    u64 fileSize = 1 << 20;

    // Fills entries 0 to 3, so `count` must be at least 4. `offset` already holds its initial
    // value here, as member initialisers run before the body.
    explicit Table(u32 count) : entries(count) {
        memset(entries.data(), 0, count * sizeof(MftEntry));
        entries[0].descriptor = {MftDescriptor::SIGNATURE, 3, 0, count, {0, 0}};
        for (u32 i = INDEX_HEADER; i <= INDEX_MFT; ++i)
            entries[i].alloc.flags = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;
        entries[INDEX_HEADER].alloc.size = 32;
        entries[INDEX_MFT].alloc.offset = offset;
        entries[INDEX_MFT].alloc.size = count * (u32)sizeof(MftEntry);
    }
    MftAlloc &operator[](u32 i) { return entries[i].alloc; }
    // By default a stream is empty at offset 0, so the chain cases depend on flags and links
    // alone. The low byte of the index serves as stream number, which keeps the numbers in a chain
    // distinct.
    void Stream(u32 i, u8 flags, u32 next, u64 at = 0, u32 size = 0) {
        entries[i].alloc = {at, size, 0, flags, (u8)i, next, 0};
    }
    bool Validate() {
        // Sealed after the case's change, so that a refusal comes from a structural rule and not
        // from a stale checksum. Storing it does not alter it, since the checksum leaves this
        // entry out.
        entries[INDEX_MFT].alloc.crc = ArchiveMftChecksum(entries.data(), (u32)entries.size());
        return ArchiveMftValidate(entries.data(), (u32)entries.size(), offset, fileSize, 512);
    }
};

constexpr u8 USED = FLAG_ENTRY_USED;
constexpr u8 FIRST = FLAG_ENTRY_USED | FLAG_FIRST_STREAM;

TEST(ArchiveFormat, MftValidation) {
    struct Case {
        const char *name;
        u32 count;
        // Chains must start at a FIRST entry, and each used stream entry must be reached by
        // exactly one of them, which rules out loops, shared tails and orphans. The range cases
        // sit on limits: 1048064 + 512 reaches the file's end exactly and 513 goes one byte over,
        // while 2^64 - 512 + 1024 wraps to 512 and would pass a plain comparison of sums.
        std::function<void(Table *)> change;
        bool valid;
    } cases[] = {
        {"16 entries, no files", 16, [](Table *) {}, true},
        {"15 entries", 15, [](Table *) {}, false},
        {"a chain of three", 24, [](Table *t) { t->Stream(20, FIRST, 22); t->Stream(22, USED, 21); t->Stream(21, USED, 0); }, true},
        {"chain 20 -> 21 -> 20", 24, [](Table *t) { t->Stream(20, FIRST, 21); t->Stream(21, USED, 20); }, false},
        {"orphan loop", 24, [](Table *t) { t->Stream(20, USED, 21); t->Stream(21, USED, 20); }, false},
        {"chain names entry 5", 24, [](Table *t) { t->Stream(20, FIRST, 5); }, false},
        {"chain names itself", 24, [](Table *t) { t->Stream(20, FIRST, 20); }, false},
        {"chain beyond the table", 24, [](Table *t) { t->Stream(20, FIRST, 24); }, false},
        {"chain into an unused entry", 24, [](Table *t) { t->Stream(20, FIRST, 21); }, false},
        {"chain into another file's head", 24, [](Table *t) { t->Stream(20, FIRST, 21); t->Stream(21, FIRST, 0); }, false},
        {"two chains share a tail", 24,
         [](Table *t) { t->Stream(20, FIRST, 22); t->Stream(21, FIRST, 22); t->Stream(22, USED, 0); }, false},
        {"descriptor count differs", 24, [](Table *t) { t->entries[0].descriptor.entryCount = 23; }, false},
        {"descriptor word 2 not zero", 24, [](Table *t) { t->entries[0].descriptor.zero = 1; }, false},
        {"bad signature", 24, [](Table *t) { t->entries[0].descriptor.signature ^= 1; }, false},
        {"header entry moved", 24, [](Table *t) { (*t)[INDEX_HEADER].offset = 512; }, false},
        {"header entry size", 24, [](Table *t) { (*t)[INDEX_HEADER].size = 33; }, false},
        {"MFT entry names another place", 24, [](Table *t) { (*t)[INDEX_MFT].offset = 8192; }, false},
        {"directory entry with a trailer", 24, [](Table *t) { (*t)[INDEX_DIRECTORY].extraBytes = 8; }, false},
        {"directory entry links on", 24, [](Table *t) { (*t)[INDEX_DIRECTORY].nextStream = 20; }, false},
        {"unaligned stream", 24, [](Table *t) { t->Stream(20, FIRST, 0, 1000, 10); }, false},
        {"stream ends at the file's end", 24, [](Table *t) { t->Stream(20, FIRST, 0, (1 << 20) - 512, 512); }, true},
        {"stream ends past the file", 24, [](Table *t) { t->Stream(20, FIRST, 0, (1 << 20) - 512, 513); }, false},
        {"offset near 2^64", 24, [](Table *t) { t->Stream(20, FIRST, 0, ~0ull - 511, 1024); }, false},
    };
    for (const Case &c : cases) {
        Table table(c.count);
        c.change(&table);
        EXPECT_EQ(c.valid, table.Validate()) << c.name;
    }
}

TEST(ArchiveFormat, MftChecksumSkipsItsOwnEntry) {
    Table table(20);
    // Called for the checksum it stores in the table's own entry; the result isn't needed.
    table.Validate();
    u32 checksum = table[INDEX_MFT].crc;
    table[INDEX_MFT].offset = 1 << 19;
    table[INDEX_MFT].size = 7;
    // Offset and size of the own entry can change without touching the checksum, which is what
    // lets a table record its own place and checksum.
    EXPECT_EQ(checksum, ArchiveMftChecksum(table.entries.data(), 20));
    table[19].stream = 1;
    EXPECT_NE(checksum, ArchiveMftChecksum(table.entries.data(), 20));
    // A flip anywhere else in the table breaks it.
    table[19].stream = 0;
    table.Validate();
    for (size_t i = 0; i < 20 * sizeof(MftEntry); ++i) {
        if (i >= 3 * sizeof(MftEntry) && i < 4 * sizeof(MftEntry))
            continue;
        ((u8 *)table.entries.data())[i] ^= 0x10;
        EXPECT_FALSE(ArchiveMftValidate(table.entries.data(), 20, table.offset, table.fileSize, 512)) << i;
        ((u8 *)table.entries.data())[i] ^= 0x10;
    }
}

TEST(ArchiveFormat, TrailerWalk) {
    struct Case {
        const char *name;
        // A record starts with its size and type. Foreign types, below 0x8000, are stepped over:
        // size 2 takes 4 bytes and size 4 takes 8, and the steps must end exactly at the trailer's
        // end. Of the types from 0x8000 up tried here, just 0x8001 with size 8 is accepted, and
        // its two words form the uncompressed size, low word first: 0x5678, 0x1234 give
        // 0x12345678.
        std::vector<u16> words; // little-endian 16-bit units
        bool valid;
        bool compressed;
        u32 uncompressed;
    } cases[] = {
        {"no trailer", {}, true, false, 0},
        {"compression record", {8, 0x8001, 0x5678, 0x1234}, true, true, 0x12345678},
        {"record of size 2 skipped by 4 bytes", {8, 0x8001, 100, 0, 2, 0x0001}, true, true, 100},
        {"record of size 4 would be skipped by 8", {8, 0x8001, 100, 0, 4, 0x0001}, false, false, 0},
        {"foreign record first", {2, 0x0007, 8, 0x8001, 9, 0}, true, true, 9},
        {"foreign record only", {4, 0x7FFF, 0xAAAA, 0xBBBB}, true, false, 0},
        {"compression record of size 12", {12, 0x8001, 1, 0, 0, 0}, false, false, 0},
        {"other own type", {8, 0x8002, 1, 0}, false, false, 0},
        {"type 0x8000", {8, 0x8000, 1, 0}, false, false, 0},
        {"record cut short", {8, 0x8001, 1}, false, false, 0},
        {"two bytes left over", {8, 0x8001, 1, 0, 0xFFFF}, false, false, 0},
        // A record shorter than its own header would never advance.
        {"size 0 record", {0, 0x0001}, false, false, 0},
        {"size 1 record", {1, 0x0001, 0}, false, false, 0},
    };
    for (const Case &c : cases) {
        // Preset to wrong values, so the decoder has to write both results even when there is no
        // trailer.
        bool compressed = true;
        u32 size = 77;
        bool valid = ArchiveTrailerDecode(c.words.data(), (u32)(c.words.size() * 2), &compressed, &size);
        EXPECT_EQ(c.valid, valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(c.compressed, compressed) << c.name;
            EXPECT_EQ(c.uncompressed, size) << c.name;
        }
    }
    // An odd trailer length cannot be filled by 4-byte records.
    u8 odd[5] = {2, 0, 1, 0, 0};
    bool compressed;
    u32 size;
    // The first 4 bytes make a complete foreign record of size 2; the fifth is left over.
    EXPECT_FALSE(ArchiveTrailerDecode(odd, 5, &compressed, &size));
}

} // namespace

} // namespace exeformat_test
