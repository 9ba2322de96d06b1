// Image blocks: allocation, cube allocation, level-count changes and layout
// validation. All sizes are formed in 64 bits and checked against the heap's
// limit before anything is allocated.
#include "engine/gr/img/imgmem.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/img/imgcalc.h"

namespace {

// Keeps a mip chain in one heap block: a null-terminated table of level pointers, an optional
// palette, then texel data from the smallest level to the largest. A cube block is a table of face
// pointers followed by one such layout per face. Allocation computes the total, asserts it,
// allocates once and lets WriteLevelTable fill in the pointers. Resizing relies on the
// smallest-first order, which lets large levels come and go at the block's end. Validation infers
// the slot count from the smallest level's address, recomputes the layout and compares it with the
// block.
constexpr u32 SLOT_MIN = 12;
// Spare slots let a chain gain levels later without moving its data, since the data begins right
// behind the table.
constexpr u32 SLOT_SPARE = 5;

void AssertBlockSize(const ImgDims &blockSize) {
    // Zero needs its own test because 0 & (0 - 1) is 0 and would pass as a power of two. For 4, 4
    // & 3 is 0; for 6, 6 & 5 is 4.
    if (!blockSize.x || (blockSize.x & (blockSize.x - 1)))
        AssertFail("MathIsPow2(blockSize.x)", __FILE__, __LINE__);
    if (!blockSize.y || (blockSize.y & (blockSize.y - 1)))
        AssertFail("MathIsPow2(blockSize.y)", __FILE__, __LINE__);
}

// 0 and counts beyond the full chain mean the full chain.
u32 ClampLevels(const ImgDims &dims, u32 levels) {
    u32 full = ImgCalcLevelCount(dims);
    return (!levels || levels > full) ? full : levels;
}

u64 Align4(u64 bytes) {
    // 5 becomes 8, and 8 stays 8.
    return (bytes + 3) & ~(u64)3;
}

// Bytes of the level data, each level rounded up to a multiple of 4.
u64 CalcDataBytes(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels) {
    u64 bytes = 0;
    for (u32 n = 0; n < levels; ++n) {
        u64 size = ImgCalcLevelSize64(bitsPerPixel, blockDims, dims, n);
        if (size >= MAX_ALLOC)
            return UINT64_MAX; // no block can hold it; keeps the sum from wrapping
        bytes += Align4(size);
    }
    return bytes;
}

// Total bytes of one image block.
u64 CalcBlockBytes(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels, u32 levelSlots,
                   bool withPalette) {
    u64 data = CalcDataBytes(bitsPerPixel, blockDims, dims, levels);
    // UINT64_MAX stands for "too large" and is passed on unchanged, so that each caller's
    // comparison with MAX_ALLOC fails.
    if (data == UINT64_MAX)
        return UINT64_MAX;
    return (u64)levelSlots * IMG_MEM_SLOT_BYTES + (withPalette ? IMG_MEM_PALETTE_BYTES : 0) + data;
}

// Faces follow one another in a cube block; each starts with its pointer
// table, so the stride between faces keeps pointer alignment.
u64 CubeFaceStride(u64 faceBytes) {
    // Rounding UINT64_MAX up would wrap to a tiny stride that looks valid. The mask below also
    // needs IMG_MEM_SLOT_BYTES to be a power of two.
    if (faceBytes == UINT64_MAX)
        return UINT64_MAX;
    return (faceBytes + IMG_MEM_SLOT_BYTES - 1) & ~(u64)(IMG_MEM_SLOT_BYTES - 1);
}

u64 CalcCubeBytes(u64 faceBytes) {
    // Catches the "too large" value as well, before the multiplication could wrap it.
    if (faceBytes >= MAX_ALLOC)
        return UINT64_MAX;
    return IMG_MEM_CUBE_FACES * faceBytes + IMG_MEM_CUBE_TABLE_BYTES;
}

// Writes the level table of a block whose first level starts at `offset`:
// levels smallest-first, the rest of the table null.
void WriteLevelTable(void **table, u32 levelSlots, u64 offset, u32 bitsPerPixel, const ImgDims &blockDims,
                     const ImgDims &dims, u32 levels) {
    u8 *base = (u8 *)table;
    // Walks from the last level down to level 0. With level sizes 64, 16 and 4 and a start offset
    // of 96, table[2] gets 96, table[1] gets 100 and table[0] gets 116. The start must be a
    // multiple of 4 for the end to agree with CalcDataBytes.
    for (u32 n = levels; n-- > 0;) {
        table[n] = base + offset;
        offset = Align4(offset + ImgCalcLevelSize64(bitsPerPixel, blockDims, dims, n));
    }
    for (u32 n = levels; n < levelSlots; ++n)
        table[n] = nullptr;
}

// Whether the table of the block at `table` (heap size aside) holds exactly
// the layout's level pointers and nulls after them.
bool LevelTableMatches(void *const *table, u32 levelSlots, u64 offset, u32 bitsPerPixel, const ImgDims &blockDims,
                       const ImgDims &dims, u32 levels) {
    unsigned_ptr base = (unsigned_ptr)table;
    for (u32 n = levels; n-- > 0;) {
        // Repeats the walk of WriteLevelTable, so a change to the layout must be made in both. An
        // exact comparison also rejects a smallest level whose distance from the table is not a
        // whole number of slots.
        if ((unsigned_ptr)table[n] != base + offset)
            return false;
        offset = Align4(offset + ImgCalcLevelSize64(bitsPerPixel, blockDims, dims, n));
    }
    for (u32 n = levels; n < levelSlots; ++n) {
        if (table[n])
            return false;
    }
    return true;
}

bool IsPaletted(u32 format) {
    return (ImgFmtClassify(format) & IMG_FMT_PALETTED) != 0;
}

void AssertNotPaletted(u32 format) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
}

} // namespace

u32 ImgMemCalcLevelSlots(u32 levels) {
    // Up to 7 levels get 12 slots; 8 levels get 13 and 10 get 15. The result exceeds the level
    // count, which leaves room for the terminating null.
    return levels + SLOT_SPARE > SLOT_MIN ? levels + SLOT_SPARE : SLOT_MIN;
}

bool ImgMemCalcLayout(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels, u32 levelSlots,
                      bool withPalette, u32 *slotBytes, u32 *paletteBytes, u32 *dataBytes) {
    // At least one slot must stay null behind the last level, because ImgMemResizeBlocks counts
    // levels up to the first null.
    ASSERT(levelSlots > levels);
    u64 total = CalcBlockBytes(bitsPerPixel, blockDims, dims, levels, levelSlots, withPalette);
    // On failure the three outputs are left unwritten.
    if (total >= MAX_ALLOC)
        return false;
    *slotBytes = levelSlots * IMG_MEM_SLOT_BYTES;
    *paletteBytes = withPalette ? IMG_MEM_PALETTE_BYTES : 0;
    *dataBytes = (u32)(total - *slotBytes - *paletteBytes);
    return true;
}

bool ImgMemCanAlloc(u32 format, const ImgDims &dims, u32 levels, bool withPalette) {
    ASSERT(format < GR_FORMATS);
    if (!dims.x || !dims.y)
        return false;
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    levels = ClampLevels(dims, levels);
    // Uses the same clamping and slot count as ImgMemAllocBlocks, so a true result means that the
    // size assertion there holds for the same request. A palette asked for with a format that has
    // none adds nothing.
    u64 total = CalcBlockBytes(ImgFmtGetBitsPerPixel(format), blockDims, dims, levels,
                               ImgMemCalcLevelSlots(levels), withPalette && IsPaletted(format));
    return total < MAX_ALLOC;
}

bool ImgMemCanAllocCube(u32 format, const ImgDims &dims, u32 levels) {
    AssertNotPaletted(format);
    if (!dims.x || !dims.y)
        return false;
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    levels = ClampLevels(dims, levels);
    // The stride is rounded before multiplying, as in ImgMemAllocCubeBlocks; otherwise the padding
    // between faces would be missing from the total.
    u64 face = CubeFaceStride(CalcBlockBytes(ImgFmtGetBitsPerPixel(format), blockDims, dims, levels,
                                             ImgMemCalcLevelSlots(levels), false));
    return CalcCubeBytes(face) < MAX_ALLOC;
}

void **ImgMemAllocBlocks(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels,
                         u32 **palette) {
    AssertBlockSize(blockDims);
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    u32 levelSlots = ImgMemCalcLevelSlots(levels);
    // The palette pointer is both request and output: null reserves no palette space.
    u64 totalBytes = CalcBlockBytes(bitsPerPixel, blockDims, dims, levels, levelSlots, palette != nullptr);
    ASSERT(totalBytes < MAX_ALLOC);

    void **table = (void **)MEM_ALLOC((u32)totalBytes, 0);
    u32 slotBytes = levelSlots * IMG_MEM_SLOT_BYTES;
    u32 paletteBytes = palette ? IMG_MEM_PALETTE_BYTES : 0;
    WriteLevelTable(table, levelSlots, slotBytes + paletteBytes, bitsPerPixel, blockDims, dims, levels);
    // The palette sits between the table and the smallest level. It belongs to the same block, so
    // freeing the returned table releases palette and levels together.
    if (palette)
        *palette = (u32 *)((u8 *)table + slotBytes);
    return table;
}

void **ImgMemAlloc(u32 format, const ImgDims &dims, u32 levels, u32 **palette) {
    ASSERT(format < GR_FORMATS);
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    u32 **paletteOut = nullptr;
    if (palette) {
        *palette = nullptr;
        // Callers may pass a palette pointer for any format; one without a palette leaves it null.
        if (IsPaletted(format))
            paletteOut = palette;
    }
    return ImgMemAllocBlocks(ImgFmtGetBitsPerPixel(format), blockDims, dims, levels, paletteOut);
}

void ***ImgMemAllocCubeBlocks(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels) {
    AssertBlockSize(blockDims);
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    u32 levelSlots = ImgMemCalcLevelSlots(levels);
    u64 faceBytes = CubeFaceStride(CalcBlockBytes(bitsPerPixel, blockDims, dims, levels, levelSlots, false));
    u64 totalBytes = CalcCubeBytes(faceBytes);
    ASSERT(totalBytes < MAX_ALLOC);

    void ***faces = (void ***)MEM_ALLOC((u32)totalBytes, 0);
    for (u32 k = 0; k < IMG_MEM_CUBE_FACES; ++k) {
        // Level offsets are relative to the face's own table, so faces[k] can be used like a
        // single image's table. It is not a separate allocation, though: the block starts at the
        // face pointer table.
        void **face = (void **)((u8 *)faces + IMG_MEM_CUBE_TABLE_BYTES + k * faceBytes);
        faces[k] = face;
        WriteLevelTable(face, levelSlots, levelSlots * IMG_MEM_SLOT_BYTES, bitsPerPixel, blockDims, dims, levels);
    }
    return faces;
}

void ***ImgMemAllocCube(u32 format, const ImgDims &dims, u32 levels) {
    AssertNotPaletted(format);
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    return ImgMemAllocCubeBlocks(ImgFmtGetBitsPerPixel(format), blockDims, dims, levels);
}

void **ImgMemResizeBlocks(void **bits, u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims,
                          u32 levels) {
    AssertBlockSize(blockDims);
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    u32 prevLevels = 0;
    // Relies on the null behind the last level, which WriteLevelTable puts there.
    while (bits[prevLevels])
        ++prevLevels;
    ASSERT(prevLevels);
    // Only the counts are compared; dims are taken to describe level 0 of the resized chain, with
    // the shared small levels keeping their sizes.
    if (prevLevels == levels)
        return bits;

    // Nothing but the table lies before the smallest level.
    u32 slotCount = (u32)(((u8 *)bits[prevLevels - 1] - (u8 *)bits) / IMG_MEM_SLOT_BYTES);
    // The slot count is recovered from the block because an earlier resize may have kept a count
    // that differs from ImgMemCalcLevelSlots. Twelve slots can hold up to 11 levels and the null.
    // A palette would be miscounted as slots, which is why ImgMemResize rejects paletted formats.
    if (slotCount >= levels + 1) {
        u32 levelSlots = slotCount;
        ASSERT(levelSlots > levels);
        u64 totalBytes = CalcBlockBytes(bitsPerPixel, blockDims, dims, levels, levelSlots, false);
        ASSERT(totalBytes < MAX_ALLOC);
        // The table is rewritten only once this succeeds, since the copying path below still reads
        // the old pointers.
        if (MEM_REALLOC(bits, (u32)totalBytes, MEM_FLAG_IN_PLACE)) {
            // The small end keeps its offsets, so shared levels stay in place.
            WriteLevelTable(bits, levelSlots, levelSlots * IMG_MEM_SLOT_BYTES, bitsPerPixel, blockDims, dims,
                            levels);
            return bits;
        }
    }

    void **resized = ImgMemAllocBlocks(bitsPerPixel, blockDims, dims, levels, nullptr);
    if (levels > prevLevels) {
        // Chains are matched at the small end. Growing from 3 levels to 5 gives a shift of 2, so
        // old level 0 becomes level 2; the new levels 0 and 1 are not filled here.
        u32 shift = levels - prevLevels;
        for (u32 j = 0; j < prevLevels; ++j)
            memcpy(resized[j + shift], bits[j], ImgCalcLevelSize(bitsPerPixel, blockDims, dims, j + shift));
    } else {
        // Shrinking from 5 levels to 3 drops old levels 0 and 1, and old level 2 becomes level 0.
        u32 shift = prevLevels - levels;
        for (u32 i = 0; i < levels; ++i)
            memcpy(resized[i], bits[i + shift], ImgCalcLevelSize(bitsPerPixel, blockDims, dims, i));
    }
    // The old block, with its level pointers, is gone from here on, so the caller must continue
    // with the returned table.
    MEM_FREE(bits);
    return resized;
}

void **ImgMemResize(void **bits, u32 format, const ImgDims &dims, u32 levels) {
    AssertNotPaletted(format);
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    return ImgMemResizeBlocks(bits, ImgFmtGetBitsPerPixel(format), blockDims, dims, levels);
}

bool ImgMemIsValid(void *const *bits, u32 format, const ImgDims &dims, u32 levels, bool withPalette) {
    ASSERT(format < GR_FORMATS);
    ImgDims blockSize;
    ImgFmtGetBlockDims(blockSize, format);
    AssertBlockSize(blockSize);
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    if (!bits)
        return false;
    u64 heapBytes = MemSize(bits);
    // The block must hold more than the level pointers and one null before the table is read at
    // levels - 1.
    if (heapBytes <= (u64)levels * IMG_MEM_SLOT_BYTES + IMG_MEM_SLOT_BYTES)
        return false;

    withPalette = withPalette && IsPaletted(format);
    u32 paletteBytes = withPalette ? IMG_MEM_PALETTE_BYTES : 0;
    unsigned_ptr start = (unsigned_ptr)bits;
    unsigned_ptr smallest = (unsigned_ptr)bits[levels - 1];
    // Keeps the unsigned subtraction below from wrapping. It also rejects a chain with too few
    // levels, whose entry here is null.
    if (smallest < start + paletteBytes)
        return false;
    // The count is derived, not taken from ImgMemCalcLevelSlots, because an in-place resize keeps
    // the old table: 4 levels grown to 9 still have 12 slots, where a new block would have 14.
    u64 slotCount64 = (smallest - start - paletteBytes) / IMG_MEM_SLOT_BYTES;
    // Demands room for the null and bounds a count that came from an arbitrary pointer before it
    // is narrowed to 32 bits.
    if (slotCount64 <= levels || slotCount64 > heapBytes / IMG_MEM_SLOT_BYTES)
        return false;
    u32 slotCount = (u32)slotCount64;

    u32 bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    u64 total = CalcBlockBytes(bitsPerPixel, blockSize, dims, levels, slotCount, withPalette);
    // The heap may report somewhat more than was needed, but only up to IMG_MEM_VALID_SLACK.
    if (total >= MAX_ALLOC || heapBytes < total || heapBytes > total + IMG_MEM_VALID_SLACK)
        return false;
    return LevelTableMatches(bits, slotCount, (u64)slotCount * IMG_MEM_SLOT_BYTES + paletteBytes, bitsPerPixel,
                             blockSize, dims, levels);
}

bool ImgMemIsValidCubeBlocks(void **const *bits, u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims,
                             u32 levels) {
    AssertBlockSize(blockDims);
    levels = ClampLevels(dims, levels);
    ASSERT(levels);
    if (!bits)
        return false;
    u64 heapBytes = MemSize(bits);
    if (heapBytes <= (u64)levels * IMG_MEM_SLOT_BYTES + IMG_MEM_SLOT_BYTES + IMG_MEM_CUBE_TABLE_BYTES)
        return false;

    unsigned_ptr start = (unsigned_ptr)bits;
    // Face 0 must be exactly where the allocator puts it before its table is read below.
    if ((unsigned_ptr)bits[0] != start + IMG_MEM_CUBE_TABLE_BYTES)
        return false;
    unsigned_ptr smallest = (unsigned_ptr)bits[0][levels - 1];
    if (smallest < start + IMG_MEM_CUBE_TABLE_BYTES)
        return false;
    u64 slotCount64 = (smallest - start - IMG_MEM_CUBE_TABLE_BYTES) / IMG_MEM_SLOT_BYTES;
    if (slotCount64 <= levels || slotCount64 > heapBytes / IMG_MEM_SLOT_BYTES)
        return false;
    u32 slotCount = (u32)slotCount64;

    // All faces share the slot count found in face 0, as they do when allocated.
    u64 faceBytes = CubeFaceStride(CalcBlockBytes(bitsPerPixel, blockDims, dims, levels, slotCount, false));
    u64 total = CalcCubeBytes(faceBytes);
    if (total >= MAX_ALLOC || heapBytes < total || heapBytes > total + IMG_MEM_VALID_SLACK)
        return false;
    for (u32 k = 0; k < IMG_MEM_CUBE_FACES; ++k) {
        void **face = bits[k];
        // Checking the address first means that LevelTableMatches reads only tables at the
        // computed places within the block.
        if ((unsigned_ptr)face != start + IMG_MEM_CUBE_TABLE_BYTES + k * faceBytes)
            return false;
        if (!LevelTableMatches(face, slotCount, (u64)slotCount * IMG_MEM_SLOT_BYTES, bitsPerPixel, blockDims, dims,
                               levels))
            return false;
    }
    return true;
}

bool ImgMemIsValidCube(void **const *bits, u32 format, const ImgDims &dims, u32 levels) {
    AssertNotPaletted(format);
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    return ImgMemIsValidCubeBlocks(bits, ImgFmtGetBitsPerPixel(format), blockDims, dims, levels);
}
