// Reading material files: the header, the chunk walk, the 'GRMT' and 'GRSN'
// chunks and the conversions of their values. Every read is bounded by the
// file and by its chunk.
#include "base/rtl/mem.h"
#include "engine/gr/grmatfile.h"

namespace {

// Copies the bytes out, so p needs no alignment; the value is in the machine's own byte order. The
// caller must already know that four bytes are there.
u32 ReadU32(const u8 *p) {
    u32 value;
    MemCopy(&value, p, 4);
    return value;
}

u16 ReadU16(const u8 *p) {
    u16 value;
    MemCopy(&value, p, 2);
    return value;
}

// The array a rel field designates, when `count` u32 entries of it lie inside
// the chunk; null otherwise.
const u8 *RelArray(const u8 *chunk, u32 chunkBytes, u32 fieldOffset, u32 count) {
    // A rel field holds a signed displacement from its own position, not from the chunk start: the
    // field at 12 holding 20 designates offset 32. The 64-bit sum cannot wrap.
    i64 target = (i64)fieldOffset + (i32)ReadU32(chunk + fieldOffset);
    // In a 52-byte chunk an array at 32 may have five entries (32 + 20 = 52); a sixth fails.
    if (target < 0 || target + 4 * (i64)count > (i64)chunkBytes)
        return nullptr;
    return chunk + target;
}

} // namespace

// Writes *reason on failure alone. The size test must stay first, because the later tests read the
// data.
bool IGrMatFileCheckHeader(u32 bytes, const void *data, const char **reason) {
    const u8 *p = (const u8 *)data;
    if (!p || bytes < QMAT_HEADER_BYTES)
        *reason = "No or insufficient data";
    else if (ReadU32(p) != QMAT_MAGIC)
        *reason = "Incorrect signature";
    else if (ReadU32(p + 4) != QMAT_VERSION)
        *reason = "Incorrect version";
    else
        return true;
    return false;
}

// Returns the first chunk with the id as a pointer into the caller's data. *chunkBytes counts the
// 8-byte id and size words too, so field offsets in the readers start from the id.
bool IGrMatFileFindChunk(u32 bytes, const void *data, u32 chunkId, const u8 **chunk, u32 *chunkBytes) {
    const u8 *p = (const u8 *)data;
    // 64 bits wide, so that adding a 32-bit chunk size near the maximum cannot wrap past the bound
    // check.
    u64 offset = QMAT_HEADER_BYTES;
    while (p && offset + 8 <= bytes) {
        u32 id = ReadU32(p + offset);
        u64 size = ReadU32(p + offset + 4);
        // A chunk that runs past the end of the file ends the walk: it is not
        // there, and nothing after it can be found.
        if (offset + 8 + size > bytes)
            return false;
        if (id == chunkId) {
            *chunk = p + offset;
            *chunkBytes = (u32)(size + 8);
            return true;
        }
        // A step is at least 8 bytes, so even a chain of empty chunks ends. A chunk at 16 of size
        // 20 puts the next at 44, without padding.
        offset += size + 8;
    }
    return false;
}

// Leaves *material untouched on failure: the chunk's size is checked before the first field is
// read.
bool IGrMatFileReadMaterial(u32 bytes, const void *data, QMatMaterial *material) {
    const u8 *chunk;
    u32 chunkBytes;
    if (!IGrMatFileFindChunk(bytes, data, QMAT_CHUNK_MATERIAL, &chunk, &chunkBytes) ||
        chunkBytes < QMAT_GRMT_BYTES)
        return false;
    material->texArrayRange = chunk[8];
    material->textureCount = chunk[9];
    material->texTransformRange = chunk[10];
    material->sortClass = chunk[11];
    material->flags = ReadU16(chunk + 12);
    material->textureTypes = ReadU16(chunk + 14);
    for (u32 level = 0; level < QMAT_LEVELS; ++level)
        material->textureMask[level] = ReadU32(chunk + 16 + 4 * level);
    return true;
}

// The arrays stay in the file data and are not copied, so data must outlive *layers. Nothing is
// stored until all five arrays have passed.
bool IGrMatFileReadLayers(u32 bytes, const void *data, QMatLayers *layers) {
    const u8 *chunk;
    u32 chunkBytes;
    if (!IGrMatFileFindChunk(bytes, data, QMAT_CHUNK_LAYERS, &chunk, &chunkBytes) || chunkBytes < QMAT_GRSN_BYTES)
        return false;
    u32 count = ReadU32(chunk + 8);
    // A cheap early limit: 100 chunk bytes allow at most 25 entries. It also keeps the 32-bit
    // product 4 * layer in IGrMatFileLayerWord from wrapping for layers below the count.
    if (count > chunkBytes / 4)
        return false;
    const u8 *arrays[5];
    // The five rel fields lie one after another at offsets 12, 16, 20, 24 and 28, in the order
    // they are assigned below.
    for (u32 i = 0; i < 5; ++i) {
        arrays[i] = RelArray(chunk, chunkBytes, 12 + 4 * i, count);
        if (!arrays[i])
            return false;
    }
    layers->layerCount = count;
    layers->op = arrays[0];
    layers->texArray = arrays[1];
    layers->texTransform = arrays[2];
    layers->flags = arrays[3];
    layers->texLayer = arrays[4];
    return true;
}

u32 IGrMatFileLayerWord(const u8 *array, u32 layer) {
    return ReadU32(array + 4 * layer);
}

u32 IGrMatFileSortOrder(u32 sortClass) {
    static const u8 orders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return sortClass < 12 ? orders[sortClass] : GR_SORT_OPAQUE;
}

u32 IGrMatFileShaderFlags(u32 fileFlags) {
    u32 flags = 0;
    if (fileFlags & 0x1)
        flags |= 0x4000;
    // Either of the bits 0x2 and 0x4 is enough.
    if (fileFlags & 0x6)
        flags |= 0x80000;
    if (fileFlags & 0x8)
        flags |= 0x100000 | 0x200000;
    if (fileFlags & 0x10)
        flags |= 0x40000000;
    if (fileFlags & 0x20)
        flags |= 0x20000;
    if (fileFlags & 0x40)
        flags |= 0x100000;
    if (fileFlags & QMAT_FLAG_TRANSLUCENT)
        flags |= GR_SHADER_FLAG_TRANSLUCENT;
    if (fileFlags & QMAT_FLAG_ORDER_DEPENDENT)
        flags |= GR_SHADER_FLAG_ORDER_DEPENDENT;
    return flags;
}

u32 IGrMatFileTexOp(u32 fileOp) {
    // Operations 0 to 5 keep their number, 6 to 14 move up by one and 15 takes the freed 6.
    // Numbers of 16 and above become 0.
    static const u8 ops[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    return fileOp < 16 ? ops[fileOp] : 0;
}

i32 IGrMatFileTexArray(i32 fileTexArray) {
    // Other negative values, -7 for example, collapse to -2.
    if (fileTexArray >= 0 || fileTexArray == -1 || fileTexArray == -3)
        return fileTexArray;
    return -2;
}

u32 IGrMatFileStageFlags(u32 fileLayerFlags) {
    // Pairs of file bit and stage bit. File bits without an entry, such as 0x8000, are dropped.
    static const u32 map[][2] = {
        {0x1, 0x1},         {0x2, 0x2},         {0x200000, 0x4},    {0x4, 0x8},       {0x8, 0x10},
        {0x10, 0x20},       {0x20, 0x40},       {0x40, 0x80},       {0x80, 0x100},    {0x100, 0x200},
        {0x200, 0x400},     {0x400, 0x800},     {0x800, 0x1000},    {0x1000, 0x2000}, {0x2000, 0x4000},
        {0x4000, 0x8000},   {0x10000, 0x20000}, {0x20000, 0x40000}, {0x100000, 0x200000},
    };
    u32 flags = 0;
    for (const auto &entry : map) {
        if (fileLayerFlags & entry[0])
            flags |= entry[1];
    }
    // More than one of the low three bits is a conflict and clears them all: 0x5 & 0x4 is
    // non-zero, while a single bit gives 0.
    u32 ops = flags & 0x7;
    if (ops & (ops - 1))
        flags &= ~0x7u;
    // 0x8 with 0x20 cancel each other, as do 0x10 with 0x40 below.
    if ((flags & 0x28) == 0x28)
        flags &= ~0x28u;
    if ((flags & 0x50) == 0x50)
        flags &= ~0x50u;
    // Runs last because the cancellations may leave one group empty, and the groups 0x7 and 0x78
    // count only together. File flags 0x15 map to 0x29, lose 0x28, and the 0x1 left alone goes
    // too.
    if (!(flags & 0x7))
        flags &= ~0x7Fu;
    else if (!(flags & 0x78))
        flags &= ~0x7u;
    return flags;
}

char16_t *FileGetDisplayName(const char16_t *path) {
    // An id of 0 means the path names no archive file, and the path itself is copied. Both
    // branches return a new string.
    if (u32 id = ExtractArchiveFileId(path)) {
        constexpr u32 chars = 11; // "0x", up to 8 digits and the terminator
        auto *name = (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0);
        StrPrintf(name, chars, u"%#08x", id);
        return name;
    }
    return StrDup(path);
}
