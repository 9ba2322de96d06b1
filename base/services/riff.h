// Chunk container: the file format of map, model, terrain-texture, music
// script and saved-state files. An image is a 5-byte header (signature and a
// type byte) followed by chunks packed back to back, each a 32-bit id, a
// 32-bit size and the data, all little-endian and unaligned.
//
// The container reads an image from memory (in place with
// RIFF_CREATE_NO_COPY), gives out chunks by id, lets a writer build or
// rewrite chunks and serialises the result into a byte array. It does no file
// input or output and takes no locks: one thread uses a container at a time,
// and its read and write locks only enforce the order of access.
//
// A later chunk with an id seen before replaces the earlier one's data but
// keeps its place; chunks serialise in the order their ids were first seen,
// and chunks of size 0 are never written.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

HANDLE_DECLARE(HRiff);

constexpr u32 RIFF_SIGNATURE = 0x7a716666; // the bytes "ffqz"

// Type byte: the kind of file, 1..8. The container gives it no meaning; its
// users do (1, 3 maps; 2, 5 models; 4 saved mission state; 7 terrain
// textures; 8 music scripts).
constexpr u32 RIFF_TYPE_INVALID = 0;
constexpr u32 RIFF_TYPES = 9;

// RiffOpen flags.
enum : u32 {
    RIFF_CREATE_NO_COPY = 0x1, // read the caller's image in place; never free it
    RIFF_CREATE_WRITE = 0x2,   // chunks may be written and rewritten
    RIFF_CREATE_APPEND = 0x4,  // new chunks may be added, existing ones not rewritten
};

// RiffChunk flags.
constexpr u32 CHUNK_FLAG_WRITE_LOCK = 0x1;

#pragma pack(push, 1)
struct RiffHdr {
    u32 signature;
    u8 type;
};
struct ChunkHdr {
    u32 id;
    u32 size;
};
#pragma pack(pop)
static_assert(sizeof(RiffHdr) == 5, "the file header is 5 bytes");
static_assert(sizeof(ChunkHdr) == 8, "a chunk header is 8 bytes");

// The image's type byte when `bytes` holds a header with the signature and a
// type of at most 8, otherwise 0. Callers check files from outside with it
// before RiffOpen.
u32 RiffGetType(u32 bytes, const void *data);

// Opens an image, which must start with a valid header. Zero-size chunks are
// dropped (with a log line); a truncated last chunk or trailing bytes shorter
// than a chunk header end the parse, keeping the chunks before them. Without
// RIFF_CREATE_NO_COPY the container works on its own copy of the image;
// with it, `data` must outlive the container.
HRiff RiffOpen(u32 flags, u32 dataBytes, const void *data);

// An empty container for writing chunks of a file of `type`.
HRiff RiffCreate(u32 type);

// The chunk's bytes (read-only) and their count in `bytes`, taking a read
// lock; null with `bytes` 0 and no lock when the id is absent or the chunk is
// empty. The pointer stays valid until the chunk is rewritten or the
// container is destroyed.
const void *RiffChunkLock(HRiff riff, u32 id, u32 *bytes);
void RiffChunkUnlock(HRiff riff, u32 id);

// Starts writing the chunk `id` (added at the end of the order when new) and
// returns its emptied write buffer for the caller to fill. The chunk counts as
// empty until RiffChunkUnlockWrite; a chunk left with no bytes is not
// serialised.
CArray<u8> *RiffChunkLockWrite(HRiff riff, u32 id);
void RiffChunkUnlockWrite(HRiff riff, u32 id);

// Appends the container's image to `buffer`.
void RiffSerialize(HRiff riff, CArray<u8> *buffer);
