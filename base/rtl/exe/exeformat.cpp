// The bytes of the data archive on disk and their checks.
#include "base/rtl/exe/exeformat.h"

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/crc.h"
#include "base/rtl/prop.h"

// Builds and checks the fixed structures of an archive file: its header, its index table and the
// trailer at the end of a stream's data. Header setup and header checking share one signature and
// one CRC routine, so what the first writes the second accepts if the block size is valid. Index
// validation goes from cheap bounds to the reserved entries, the checksum, the file ranges and
// last the stream chains, each step relying on the ones before. Nothing is kept between calls;
// malformed input is reported as false.
u32 ArchiveSignature() {
    return ARCHIVE_SIGNATURE_BASE + ProductGetId();
}

u32 ArchiveHeaderCrc(const ArchiveHeader &header) {
    return CrcCompute(0, &header, offsetof(ArchiveHeader, headerCrc));
}

void ArchiveHeaderInit(ArchiveHeader *header, u32 blockSize) {
    memset(header, 0, sizeof(*header));
    header->signature = ArchiveSignature();
    header->headerSize = ARCHIVE_HEADER_SIZE;
    header->blockSize = blockSize;
    // Must come last: the CRC covers every byte in front of the headerCrc field.
    header->headerCrc = ArchiveHeaderCrc(*header);
}

bool ArchiveHeaderIsValid(const ArchiveHeader &header) {
    return header.signature == ArchiveSignature() && header.headerSize >= ARCHIVE_HEADER_SIZE &&
           ArchiveBlockSizeIsValid(header.blockSize) && header.headerCrc == ArchiveHeaderCrc(header);
}

bool ArchiveHeaderIsBlank(const ArchiveHeader &header) {
    static const ArchiveHeader s_blank = {};
    return !memcmp(&header, &s_blank, sizeof(header));
}

// The table stores this checksum in its own INDEX_MFT entry, so the bytes between the two skip
// bounds are left out. The caller must have checked `count` first, or the length in the second
// call could wrap below zero.
u32 ArchiveMftChecksum(const MftEntry *entries, u32 count) {
    const u8 *bytes = (const u8 *)entries;
    u32 crc = CrcCompute(0, bytes, ARCHIVE_MFT_CRC_SKIP_BEGIN);
    return CrcCompute(crc, bytes + ARCHIVE_MFT_CRC_SKIP_END,
                      count * (u32)sizeof(MftEntry) - ARCHIVE_MFT_CRC_SKIP_END);
}

// A quick test of the leading bytes only, without count limit or checksum. The copy lets `bytes`
// have any alignment.
bool ArchiveIsMftDescriptor(const void *bytes) {
    MftDescriptor descriptor;
    memcpy(&descriptor, bytes, sizeof(descriptor));
    return descriptor.signature == MftDescriptor::SIGNATURE && !descriptor.zero &&
           descriptor.entryCount >= INDEX_FIRST_FILE;
}

static bool ArchiveIsReservedEntryValid(const MftAlloc &alloc) {
    return !alloc.extraBytes && alloc.flags == (FLAG_ENTRY_USED | FLAG_FIRST_STREAM) && !alloc.stream &&
           !alloc.nextStream;
}

// Stream chains: every link names a used, non-first entry from 16 up other
// than its own, no entry is named by two links (a chain belongs to one file),
// and following the links from every entry that nothing names reaches every
// linked entry, so there is no cycle.
static bool ArchiveMftChainsAreValid(const MftEntry *entries, u32 count) {
    u32 words = (count + 31) / 32;
    // One zeroed allocation holds both bitmaps, one bit per entry, so a single free releases them.
    // Entry 37 is bit 5 of word 1.
    u32 *named = (u32 *)MEM_ALLOC(words * 2 * (u32)sizeof(u32), MEM_FLAG_ZERO);
    u32 *visited = named + words;
    bool valid = true;

    for (u32 index = INDEX_FIRST_FILE; valid && index < count; ++index) {
        const MftAlloc &alloc = entries[index].alloc;
        if (!(alloc.flags & FLAG_ENTRY_USED) || !alloc.nextStream)
            continue;
        u32 next = alloc.nextStream;
        // The range is tested before `next` is used to index the table or the bitmap.
        if (next < INDEX_FIRST_FILE || next >= count || next == index) {
            valid = false;
            break;
        }
        const MftAlloc &target = entries[next].alloc;
        if (!(target.flags & FLAG_ENTRY_USED) || (target.flags & FLAG_FIRST_STREAM) ||
            (named[next / 32] & (1u << (next % 32)))) {
            valid = false;
            break;
        }
        named[next / 32] |= 1u << (next % 32);
    }

    // These walks end because the first pass let no entry be named twice: returning to an entry
    // would need a second link to it, or a link to the unnamed start.
    for (u32 index = INDEX_FIRST_FILE; valid && index < count; ++index) {
        if (!(entries[index].alloc.flags & FLAG_ENTRY_USED) || (named[index / 32] & (1u << (index % 32))))
            continue;
        for (u32 curr = index; curr; curr = entries[curr].alloc.nextStream)
            visited[curr / 32] |= 1u << (curr % 32);
    }
    // A cycle such as 20 to 21 to 20 passes the first pass, but both entries are named, so no walk
    // starts there and they stay unvisited.
    for (u32 index = INDEX_FIRST_FILE; valid && index < count; ++index) {
        if ((entries[index].alloc.flags & FLAG_ENTRY_USED) && !(visited[index / 32] & (1u << (index % 32))))
            valid = false;
    }

    MEM_FREE(named);
    return valid;
}

bool ArchiveMftValidate(const MftEntry *entries, u32 count, u64 offset, u64 fileSize, u32 blockSize) {
    // Computed in 64 bits so that a huge count cannot wrap past the limit.
    u64 size = (u64)count * sizeof(MftEntry);
    if (count < INDEX_FIRST_FILE || size > ARCHIVE_MAX_INDEX_BYTES || !ArchiveRangeInFile(offset, size, fileSize))
        return false;

    const MftDescriptor &descriptor = entries[INDEX_DESCRIPTOR].descriptor;
    if (descriptor.signature != MftDescriptor::SIGNATURE || descriptor.zero || descriptor.entryCount != count)
        return false;

    for (u32 index = INDEX_HEADER; index <= INDEX_MFT; ++index) {
        if (!ArchiveIsReservedEntryValid(entries[index].alloc))
            return false;
    }
    // The index must describe itself: its entry has to give the very offset and size it was read
    // with.
    const MftAlloc &header = entries[INDEX_HEADER].alloc;
    const MftAlloc &mft = entries[INDEX_MFT].alloc;
    if (header.offset || header.size != ARCHIVE_HEADER_SIZE || mft.offset != offset || mft.size != size)
        return false;

    if (ArchiveMftChecksum(entries, count) != mft.crc)
        return false;

    for (u32 index = INDEX_HEADER; index < count; ++index) {
        const MftAlloc &alloc = entries[index].alloc;
        if (!alloc.size)
            continue;
        // The mask tests alignment because block sizes are powers of two: with 0x200, offset 0x600
        // leaves 0 and 0x610 leaves 0x10. Unused entries with a size are checked too.
        if ((alloc.offset & (blockSize - 1)) || !ArchiveRangeInFile(alloc.offset, alloc.size, fileSize))
            return false;
    }

    return ArchiveMftChainsAreValid(entries, count);
}

// Walks the records from the front and succeeds only if they fill `extraBytes` exactly; an empty
// trailer is valid and means uncompressed. The outputs count only when true is returned, as a
// later record can still fail.
bool ArchiveTrailerDecode(const void *trailer, u32 extraBytes, bool *compressed, u32 *uncompressedSize) {
    const u8 *bytes = (const u8 *)trailer;
    *compressed = false;
    *uncompressedSize = 0;
    u32 pos = 0;
    while (extraBytes - pos >= sizeof(TrailerHeader)) {
        TrailerHeader header;
        memcpy(&header, bytes + pos, sizeof(header));
        u32 advance;
        if (header.type == TRAILER_TYPE_COMPRESSED) {
            // Here the size field is the whole record in bytes, not half of it.
            if (header.size != sizeof(TrailerCompressed) || extraBytes - pos < sizeof(TrailerCompressed))
                return false;
            TrailerCompressed record;
            memcpy(&record, bytes + pos, sizeof(record));
            *compressed = true;
            *uncompressedSize = record.uncompressedSize;
            advance = sizeof(TrailerCompressed);
        } else if (header.type >= TRAILER_TYPE_OWN) {
            return false;
        } else {
            // Foreign records are skipped by twice their size field. One
            // shorter than its own header would never advance the walk.
            advance = 2u * header.size;
            if (advance < sizeof(TrailerHeader))
                return false;
        }
        // Keeps `pos` within `extraBytes`, so the unsigned subtraction in the loop condition
        // cannot wrap.
        if (advance > extraBytes - pos)
            return false;
        pos += advance;
    }
    return pos == extraBytes;
}
