// The bytes of the data archive on disk: header, master file table (MFT),
// directory and stream trailers, and the checks that decide whether bytes
// read from a file describe an archive.
//
// Every stored object starts on a block boundary and owns its size padded up
// to whole blocks; index structures are never overwritten in place. All
// multi-byte fields are little-endian; the records below are laid out exactly
// as stored and are read and written as bytes.
#pragma once

#include <cstddef>

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "archive records are stored in host byte order");

// ---------------------------------------------------------------------------
// Header: 32 bytes at offset 0. Bytes 0-15 are written once, when the archive
// is created; bytes 16-31 always change together, as one 16-byte write.

constexpr u32 ARCHIVE_SIGNATURE_BASE = 0x1A5A5132; // plus the program id
constexpr u32 ARCHIVE_HEADER_SIZE = 32;
constexpr u32 ARCHIVE_HEADER_VOLATILE_OFFSET = 16; // start of the bytes a commit rewrites
constexpr u32 ARCHIVE_HEADER_VOLATILE_SIZE = 16;
constexpr u32 ARCHIVE_DEFAULT_BLOCK_SIZE = 512;
constexpr u32 ARCHIVE_MAX_BLOCK_SIZE = 65536;

enum : u32 {
    HEADER_FLAG_MODIFYING = 0x1, // changes were made since the last completed commit
    HEADER_FLAG_REPAIR = 0x2,    // a stream was found corrupt: verify every stream on open
};

struct ArchiveHeader {
    u32 signature;
    u32 headerSize;
    u32 blockSize;
    u32 headerCrc; // CRC-32 of bytes 0-11
    u64 mftOffset;
    u32 mftSize;
    u32 flags;

    bool IsModificationInProgress() const { return (flags & HEADER_FLAG_MODIFYING) != 0; }
};
static_assert(sizeof(ArchiveHeader) == ARCHIVE_HEADER_SIZE);
static_assert(offsetof(ArchiveHeader, headerCrc) == 12);
static_assert(offsetof(ArchiveHeader, mftOffset) == ARCHIVE_HEADER_VOLATILE_OFFSET);
static_assert(offsetof(ArchiveHeader, mftSize) == 24);
static_assert(offsetof(ArchiveHeader, flags) == 28);

// ---------------------------------------------------------------------------
// Master file table: 24-byte entries, at least 16 of them. Entry 0 is the
// descriptor; entries 1-3 describe the header, the directory and the MFT
// itself; 4-15 are reserved; files' streams start at 16.

enum : u32 {
    INDEX_DESCRIPTOR = 0,
    INDEX_HEADER = 1,
    INDEX_DIRECTORY = 2,
    INDEX_MFT = 3,
    INDEX_FIRST_FILE = 16,
};

enum : u8 {
    FLAG_ENTRY_USED = 0x1,
    FLAG_FIRST_STREAM = 0x2,
};

struct MftAlloc {
    u64 offset;      // multiple of the block size; 0 for an empty stream
    u32 size;        // stored bytes, trailer included
    u16 extraBytes;  // trailer bytes at the end of the stored bytes
    u8 flags;        // FLAG_ENTRY_USED, FLAG_FIRST_STREAM
    u8 stream;       // 0-255
    u32 nextStream;  // next stream of the same file; 0 ends the chain
    u32 crc;         // CRC-32 of the stored bytes (0 when empty)
};

struct MftDescriptor {
    static constexpr u32 SIGNATURE = 0x1A74664D; // "Mft" 0x1A
    u32 signature;
    u32 sequence;    // grows by 1 with every commit, skipping 0
    u32 zero;        // where an entry's size lies
    u32 entryCount;
    u32 reserved[2];
};

union MftEntry {
    MftAlloc alloc;
    MftDescriptor descriptor;
};
static_assert(sizeof(MftAlloc) == 24);
static_assert(sizeof(MftDescriptor) == 24);
static_assert(sizeof(MftEntry) == 24);
static_assert(offsetof(MftAlloc, size) == 8);
static_assert(offsetof(MftAlloc, extraBytes) == 12);
static_assert(offsetof(MftAlloc, flags) == 14);
static_assert(offsetof(MftAlloc, stream) == 15);
static_assert(offsetof(MftAlloc, nextStream) == 16);
static_assert(offsetof(MftAlloc, crc) == 20);
static_assert(offsetof(MftDescriptor, entryCount) == 12);

// The MFT checksum skips the bytes of entry 3, which holds it.
constexpr u32 ARCHIVE_MFT_CRC_SKIP_BEGIN = INDEX_MFT * sizeof(MftEntry);
constexpr u32 ARCHIVE_MFT_CRC_SKIP_END = (INDEX_MFT + 1) * sizeof(MftEntry);

// Index structures larger than this are refused when read from disk, so that
// no size taken from a file can ask the heap for its limit.
constexpr u32 ARCHIVE_MAX_INDEX_BYTES = 0x10000000;

// ---------------------------------------------------------------------------
// Directory: 8-byte records mapping a file id to the MFT index of its first
// stream. Several ids naming one index are links to the same file.

constexpr u32 FILE_ID_UNUSED = 0;
// Ids with this bit are the temporary names of files being copied between
// archives; they never outlive the copy that made them.
constexpr u32 FILE_ID_TEMPORARY = 0x80000000;

struct DirRecord {
    u32 fileId;
    u32 mftIndex;
};
static_assert(sizeof(DirRecord) == 8);

// ---------------------------------------------------------------------------
// Stream trailers: records {u16 size, u16 type} at the end of a stream's
// stored bytes. Types from 0x8000 up are the archive's own; below that a
// record is skipped by twice its size field.

constexpr u16 TRAILER_TYPE_COMPRESSED = 0x8001;
constexpr u16 TRAILER_TYPE_OWN = 0x8000;

struct TrailerHeader {
    u16 size;
    u16 type;
};

struct TrailerCompressed {
    TrailerHeader header; // {8, TRAILER_TYPE_COMPRESSED}
    u32 uncompressedSize;
};
static_assert(sizeof(TrailerHeader) == 4);
static_assert(sizeof(TrailerCompressed) == 8);

// ---------------------------------------------------------------------------
// Helpers

inline bool ArchiveBlockSizeIsValid(u32 blockSize) {
    return MathIsPow2(blockSize) && blockSize <= ARCHIVE_MAX_BLOCK_SIZE;
}

// Whether `offset` + `size` lies within a file of `fileSize` bytes, without
// overflow for offsets read from disk.
inline bool ArchiveRangeInFile(u64 offset, u64 size, u64 fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// The signature of this program's archives.
u32 ArchiveSignature();

// Header CRC: CRC-32 of bytes 0-11.
u32 ArchiveHeaderCrc(const ArchiveHeader &header);

// A fresh header: signature, size 32, the block size and its CRC; no MFT.
void ArchiveHeaderInit(ArchiveHeader *header, u32 blockSize);

// Header checks. Valid: signature, header size, block size and CRC all
// correct. Blank: all 32 bytes zero (the header never reached the disk).
bool ArchiveHeaderIsValid(const ArchiveHeader &header);
bool ArchiveHeaderIsBlank(const ArchiveHeader &header);

// Sequence numbers of commits: 0xFFFFFFFF is followed by 1; `a` is newer than
// `b` when a - b is positive as a signed 32-bit number.
inline u32 ArchiveSequenceNext(u32 sequence) {
    return sequence == 0xFFFFFFFF ? 1 : sequence + 1;
}
inline bool ArchiveSequenceIsNewer(u32 a, u32 b) {
    return (i32)(a - b) > 0;
}

// The checksum of an MFT of `count` entries: every byte but those of entry 3.
u32 ArchiveMftChecksum(const MftEntry *entries, u32 count);

// Whether `bytes` at offset `offset` + 12 start like an MFT descriptor of at
// least 16 entries (the scan's cheap test).
bool ArchiveIsMftDescriptor(const void *bytes);

// Full check of an MFT of `count` entries read from `offset` of a file of
// `fileSize` bytes: descriptor, reserved entries, checksum, alignment and
// bounds of every entry, and the stream chains. Overlap of owned ranges is
// checked when the free space is rebuilt from the table.
bool ArchiveMftValidate(const MftEntry *entries, u32 count, u64 offset, u64 fileSize, u32 blockSize);

// Decodes the trailer of a stream: `trailer` points at the last `extraBytes`
// stored bytes. False when the trailer is malformed (the stream is corrupt);
// otherwise `*compressed` tells whether a compression record was found and
// `*uncompressedSize` its size.
bool ArchiveTrailerDecode(const void *trailer, u32 extraBytes, bool *compressed, u32 *uncompressedSize);
