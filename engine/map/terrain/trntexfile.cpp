// Terrain texture files: the bloat, the load and the tile objects.
#include "engine/map/terrain/trntexfile.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgfmt.h"

using namespace ITerrain;

// Each slot of the sheet is made of one or two quarters of the picture. In an entry, bit 0 is the
// quarter's column, bit 1 its row, and 0x8000 takes the quarter turned by 180 degrees; -1 means
// none. So {0x8003, 3} lays down the turned lower right quarter and blends the unturned one over
// it.
const i32 TERRAIN_TILE_QUARTERS[TILE_SLOTS][2] = {
    {0x8000, 0}, {0x8003, -1}, {1, -1},      {0x8000, -1}, {0x8001, -1}, {2, -1},     {0x8001, 1}, {2, 1},
    {3, -1},     {0x8003, 3},  {0x8002, -1}, {0x8000, 3},  {0, -1},      {0, 0x8003}, {0, 1},      {0x8002, 2}};

namespace {

constexpr u32 TEXFILE_BLOCK_BYTES = 16; // a DXT3 block
constexpr u32 TEXFILE_SLOT_LEVEL = 2; // the picture's 64 x 64 level feeds the slots
constexpr u32 TEXFILE_QUARTER_TEXELS = 32;
constexpr u32 TEXFILE_SLOT_TEXELS = 32;
constexpr u32 TEXFILE_HALF_BLOCKS = 8; // blocks of a quarter side at level 2
constexpr u32 TEXFILE_COLOR_LEVEL = 8; // the 1 x 1 level

// Copies the bytes instead of casting the pointer, because the trailer can start at an unaligned
// address.
u32 TexFileRead32(const u8 *p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

u16 TexFileRead16(const u8 *p) {
    u16 v;
    memcpy(&v, p, 2);
    return v;
}

void TexFileAppend32(CArray<u8> *out, u32 value) {
    const u32 at = out->Count();
    ArraySetCount(*out, at + 4);
    memcpy(out->m_data + at, &value, 4);
}

// The solid content: opaque white everywhere.
void **TexFileSolidImage(u32 side, u32 levels) {
    void **bits = GrImageAlloc(GR_FORMAT_DXT3, {side, side}, levels, nullptr);
    u8 block[TEXFILE_BLOCK_BYTES];
    // Eight bytes of 0xFF set all sixteen 4-bit alphas to 15, opaque. The colour half has white as
    // its first end colour and only zero indices, so every texel picks white.
    memset(block, 0xFF, 8);
    const u16 white = 0xFFFF, black = 0;
    memcpy(block + 8, &white, 2);
    memcpy(block + 10, &black, 2);
    memset(block + 12, 0, 4);
    for (u32 level = 0; level < levels; ++level) {
        const u32 texels = side >> level;
        // A level smaller than 4 x 4 texels still takes one whole block: a side of 256 gives 4096
        // blocks at level 0 and one block from level 6 on.
        const u32 blocks = texels < 4 ? 1 : (texels / 4) * (texels / 4);
        for (u32 b = 0; b < blocks; ++b)
            memcpy((u8 *)bits[level] + TEXFILE_BLOCK_BYTES * b, block, TEXFILE_BLOCK_BYTES);
    }
    return bits;
}

// Clearing the pointers lets the load, the solid substitution and the destructor all call this on
// the same tile without freeing an image twice.
void TexFileFreeImages(TexTile *tile) {
    GrImageFree(tile->loRes);
    GrImageFree(tile->hiRes);
    tile->loRes = nullptr;
    tile->hiRes = nullptr;
}

// Replaces both images together, so a load that failed after reading only one of them cannot leave
// a tile with mixed content.
void TexFileSetSolid(TexTile *tile) {
    TexFileFreeImages(tile);
    tile->loRes = TexFileSolidImage(LTILE_TEXEL_CX, TILE_LEVELS);
    tile->hiRes = TexFileSolidImage(HTILE_TEXEL_CX, HTILE_LEVELS);
    tile->color = TERRAIN_TEXFILE_SOLID_COLOR;
}

// The tile is built in place in memory from MEM_ALLOC, so it has to end in TerrainTexFileDestroy
// and not in a plain delete. It owns its copy of the name.
TexTile *TexFileNewTile(const char16_t *name) {
    TexTile *tile = new (MEM_ALLOC(sizeof(TexTile), 0)) TexTile();
    tile->name = StrDup(name);
    return tile;
}

void TexFileLogBloating(const char16_t *name) {
    if (const u32 id = ExtractArchiveFileId(name))
        LogMsg(1, u"Bloating terrain texture: '%#08x'", id);
    else
        LogMsg(1, u"Bloating terrain texture: '%s'", name);
}

// The container of a bloated file: where it starts and how long it is.
bool TexFileFindContainer(u32 bytes, const u8 *data, u32 *offset, u32 *length) {
    if (!TerrainTexFileIsBloated(bytes, data))
        return false;
    const u32 end = bytes - TERRAIN_TEXFILE_TRAILER_BYTES;
    // The trailer's first word is the container's offset from the start of the file. In a file of
    // 1012 bytes with a 12-byte trailer and offset 600, the container is 400 bytes long.
    const u32 at = TexFileRead32(data + end);
    // Without this test an offset past the trailer would make the unsigned length wrap around to a
    // huge value.
    if (at >= end)
        return false;
    if (RiffGetType(end - at, data + at) != TERRAIN_TEXFILE_RIFF_TYPE)
        return false;
    *offset = at;
    *length = end - at;
    return true;
}

} // namespace

TexTile::~TexTile() {
    TexFileFreeImages(this);
    if (name)
        MEM_FREE(name);
}

// Gives the colour of the block's first texel, found by the lowest two index bits. The two end
// colours are widened to 8 bits, mixed and narrowed again. The four-colour form is used whatever
// the order of the end colours, as DXT3 requires.
u16 TerrainTexFileBlockColor(const u8 colorBlock[8]) {
    const u16 c[2] = {TexFileRead16(colorBlock), TexFileRead16(colorBlock + 2)};
    u32 p[2][3];
    for (u32 i = 0; i < 2; ++i) {
        const u32 r = c[i] >> 11, g = (c[i] >> 5) & 0x3F, b = c[i] & 0x1F;
        // Repeating the top bits at the bottom makes the range reach 255: a 5-bit 31 becomes 248 +
        // 7 = 255 and 16 becomes 128 + 4 = 132.
        p[i][0] = r << 3 | r >> 2;
        p[i][1] = g << 2 | g >> 4;
        p[i][2] = b << 3 | b >> 2;
    }
    const u32 index = colorBlock[4] & 3;
    u32 rgb[3];
    for (u32 ch = 0; ch < 3; ++ch) {
        const u32 entries[4] = {p[0][ch], p[1][ch], (2 * p[0][ch] + p[1][ch] + 1) / 3,
                                (p[0][ch] + 2 * p[1][ch] + 1) / 3};
        rgb[ch] = entries[index];
    }
    // Undoes the widening exactly, with rounding: 255 gives (255 - 7 + 4) / 8 = 31 and 132 gives
    // (132 - 4 + 4) / 8 = 16.
    const u32 r5 = (rgb[0] - rgb[0] / 32 + 4) / 8, g6 = (rgb[1] - rgb[1] / 64 + 2) / 4,
              b5 = (rgb[2] - rgb[2] / 32 + 4) / 8;
    return (u16)(r5 << 11 | g6 << 5 | b5);
}

// Turns the block by 180 degrees without decoding it, by reversing the order of its 16 texels.
// Alpha bytes swap ends and their two nibbles change places, so 0x12 in byte 0 becomes 0x21 in
// byte 7. The end colours stay. The output must not overlap the input, which is still read after
// the first writes.
void TerrainTexFileTurnBlock(u8 out[16], const u8 block[16]) {
    for (u32 i = 0; i < 8; ++i) {
        const u8 a = block[7 - i];
        out[i] = (u8)(a >> 4 | a << 4);
    }
    memcpy(out + 8, block + 8, 4);
    for (u32 i = 0; i < 4; ++i) {
        const u8 x = block[15 - i];
        // Reverses the four 2-bit indices of one row: 0x1B, holding 3, 2, 1, 0 from the low bits
        // up, becomes 0xE4, holding 0, 1, 2, 3.
        out[12 + i] = (u8)((x >> 6) | ((x >> 2) & 0x0C) | ((x << 2) & 0x30) | (x << 6));
    }
}

void TerrainTexFileBloat(HRiff riff, void *const *image) {
    ASSERT(riff && image);
    // H: each quarter of the 64 x 64 level turned in place.
    const ImgDims half = {HTILE_TEXEL_CX >> TEXFILE_SLOT_LEVEL, HTILE_TEXEL_CY >> TEXFILE_SLOT_LEVEL};
    void **turned = GrImageAlloc(GR_FORMAT_DXT3, half, 0, nullptr);
    const u32 rowBlocks = half.x / 4;
    const u8 *source = (const u8 *)image[TEXFILE_SLOT_LEVEL];
    u8 *dest = (u8 *)turned[0];
    for (u32 r = 0; r < rowBlocks; ++r) {
        for (u32 c = 0; c < rowBlocks; ++c) {
            const u32 qr = r / TEXFILE_HALF_BLOCKS, rr = r % TEXFILE_HALF_BLOCKS, qc = c / TEXFILE_HALF_BLOCKS, cc = c % TEXFILE_HALF_BLOCKS;
            // Mirrors the block's place within its own quarter: block row 9 is row 1 of the second
            // quarter and moves to 8 + 7 - 1 = 14. Together with the turned texels this turns the
            // whole quarter, while the quarter itself stays where it was.
            const u32 tr = TEXFILE_HALF_BLOCKS * qr + TEXFILE_HALF_BLOCKS - 1 - rr, tc = TEXFILE_HALF_BLOCKS * qc + TEXFILE_HALF_BLOCKS - 1 - cc;
            TerrainTexFileTurnBlock(dest + TEXFILE_BLOCK_BYTES * (tr * rowBlocks + tc),
                                    source + TEXFILE_BLOCK_BYTES * (r * rowBlocks + c));
        }
    }
    // The loop filled only the largest level, and the blits below use this image as a source
    // chain, so its smaller levels have to exist first.
    GrImageGenerateMips(turned, nullptr, GR_FORMAT_DXT3, half, 1, 0, 0.0f);

    // B: the slots composed from the quarters.
    const ImgDims slotDims = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
    void **slots = GrImageAlloc(GR_FORMAT_DXT3, slotDims, 0, nullptr);
    for (u32 s = 0; s < TILE_SLOTS; ++s) {
        // Slots lie four to a row on the sheet: slot 6 is at column 2, row 1, texel (64, 32).
        const ImgDims pos = {TEXFILE_SLOT_TEXELS * (s % 4), TEXFILE_SLOT_TEXELS * (s / 4)};
        // The order counts: the first quarter is copied plainly and the second is blended over it.
        for (u32 k = 0; k < 2; ++k) {
            const i32 q = TERRAIN_TILE_QUARTERS[s][k];
            if (q < 0)
                continue;
            // The mask drops the turned flag, which the shift has moved to bit 14: 0x8003 gives
            // 0x4001, then 1, so the quarter starts at (32, 32).
            const u32 x = (u32)(q & 1) * TEXFILE_QUARTER_TEXELS, y = (u32)((q >> 1) & 0x3FFF) * TEXFILE_QUARTER_TEXELS;
            const ImgRect rect = {x, y, x + TEXFILE_QUARTER_TEXELS, y + TEXFILE_QUARTER_TEXELS};
            // Both chains must begin with the 64 x 64 level; the turned image has it at level 0,
            // the picture at level 2.
            const void *const *from = (q & 0x8000) ? turned : image + TEXFILE_SLOT_LEVEL;
            GrImageBlt(slots, nullptr, GR_FORMAT_DXT3, pos, slotDims, from, nullptr, GR_FORMAT_DXT3, rect, half, 0,
                       k ? (u32)GR_BLT_BLEND : 0u);
        }
    }
    GrImageFree(turned);

    // Levels 0..3 of B in slot order.
    void **ordered = GrImageAlloc(GR_FORMAT_DXT3, slotDims, TILE_LEVELS, nullptr);
    for (u32 level = 0; level < TILE_LEVELS; ++level) {
        // At level 0 a slot is 8 blocks wide on a sheet of 32, and slot 5 starts at block 8 * 32 +
        // 8 = 264. At level 3 a slot is a single block, so a smaller level could not be divided
        // into slots.
        const u32 side = TEXFILE_HALF_BLOCKS >> level, pitch = (LTILE_TEXEL_CX / 4) >> level;
        const u8 *from = (const u8 *)slots[level];
        u8 *to = (u8 *)ordered[level];
        for (u32 s = 0; s < TILE_SLOTS; ++s)
            for (u32 r = 0; r < side; ++r)
                for (u32 c = 0; c < side; ++c, to += TEXFILE_BLOCK_BYTES)
                    memcpy(to, from + TEXFILE_BLOCK_BYTES * ((side * (s / 4) + r) * pitch + side * (s % 4) + c),
                           TEXFILE_BLOCK_BYTES);
    }
    GrImageFree(slots);
    CArray<u8> *chunk = RiffChunkLockWrite(riff, TERRAIN_TEXFILE_CHUNK_TILE);
    // The image is saved with the sheet's dimensions although its blocks now follow one another
    // slot by slot, so a reader must address it by slot and not as a picture.
    GrImageSaveToMemory(chunk, u"dds", ordered, nullptr, GR_FORMAT_DXT3, slotDims, TILE_LEVELS);
    RiffChunkUnlockWrite(riff, TERRAIN_TEXFILE_CHUNK_TILE);
    GrImageFree(ordered);
}

void TerrainTexFileWriteColor(HRiff riff, void *const *image) {
    ASSERT(riff && image);
    // Skips the 8 alpha bytes of the block. The image must have its mip chain down to level 8,
    // which TerrainTexFileBuild generates before this call.
    const u16 color = TerrainTexFileBlockColor((const u8 *)image[TEXFILE_COLOR_LEVEL] + 8);
    CArray<u8> *chunk = RiffChunkLockWrite(riff, TERRAIN_TEXFILE_CHUNK_COLOR);
    ArraySetCount(*chunk, 2);
    memcpy(chunk->m_data, &color, 2);
    RiffChunkUnlockWrite(riff, TERRAIN_TEXFILE_CHUNK_COLOR);
}

bool TerrainTexFileIsBloated(u32 bytes, const void *data) {
    if (!data || bytes < TERRAIN_TEXFILE_TRAILER_BYTES)
        return false;
    const u8 *end = (const u8 *)data + bytes;
    return TexFileRead32(end - 4) == TERRAIN_TEXFILE_MAGIC && TexFileRead32(end - 8) == 0;
}

// Writes the picture first, then the container, then three trailer words: the container's offset,
// 0 and the magic number. The trailer must stay last, since TerrainTexFileIsBloated looks for it
// from the end of the file. On failure the output is left empty.
bool TerrainTexFileBuild(u32 bytes, const void *data, CArray<u8> *output) {
    ASSERT(output);
    ArrayClear(*output);
    void **image = nullptr;
    u32 format = 0, levels = 0;
    ImgDims dims = {};
    if (!GrImageLoadFromMemory(bytes, data, &image, nullptr, &format, &dims, &levels))
        return false;
    bool ok = format == GR_FORMAT_DXT3 && dims.x == HTILE_TEXEL_CX && dims.y == HTILE_TEXEL_CY && levels;
    if (ok) {
        GrImageGenerateMips(image, nullptr, format, dims, 1, 0, 0.0f);
        ok = GrImageSaveToMemory(output, u"qttx", image, nullptr, format, dims, 0) != 0;
    }
    if (ok) {
        // Taken before the container is added, so the picture's length serves as the container's
        // offset.
        const u32 offset = output->Count();
        HRiff riff = RiffCreate(TERRAIN_TEXFILE_RIFF_TYPE);
        TerrainTexFileBloat(riff, image);
        TerrainTexFileWriteColor(riff, image);
        RiffSerialize(riff, output);
        HandleRelease(riff);
        TexFileAppend32(output, offset);
        TexFileAppend32(output, 0);
        TexFileAppend32(output, TERRAIN_TEXFILE_MAGIC);
    } else {
        ArrayClear(*output);
    }
    GrImageFree(image);
    return ok;
}

bool TerrainTexFileLoadBloated(TexTile *tile, u32 bytes, const void *data) {
    ASSERT(tile);
    TexFileFreeImages(tile);
    u32 offset, length;
    bool ok = data && TexFileFindContainer(bytes, (const u8 *)data, &offset, &length);
    if (ok) {
        // The container is opened without a copy and reads from the caller's bytes, so those must
        // stay valid until the handle is released below.
        HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, length, (const u8 *)data + offset);
        u32 chunkBytes = 0;
        const void *chunk = RiffChunkLock(riff, TERRAIN_TEXFILE_CHUNK_TILE, &chunkBytes);
        u32 format = 0, levels = 0;
        ImgDims dims = {};
        ok = chunk && GrImageLoadFromMemory(chunkBytes, chunk, &tile->loRes, nullptr, &format, &dims, &levels) &&
             format == GR_FORMAT_DXT3 && dims.x == LTILE_TEXEL_CX && dims.y == LTILE_TEXEL_CY &&
             levels >= TILE_LEVELS;
        if (chunk)
            RiffChunkUnlock(riff, TERRAIN_TEXFILE_CHUNK_TILE);
        const void *color = ok ? RiffChunkLock(riff, TERRAIN_TEXFILE_CHUNK_COLOR, &chunkBytes) : nullptr;
        if (color) {
            ok = chunkBytes == 2;
            tile->color = TexFileRead16((const u8 *)color);
            RiffChunkUnlock(riff, TERRAIN_TEXFILE_CHUNK_COLOR);
        } else {
            ok = false;
        }
        HandleRelease(riff);
        // The bytes ahead of the container are the full picture, so the offset doubles as its
        // length. It is read last, once the slot sheet and the colour have been accepted.
        if (ok)
            ok = GrImageLoadFromMemory(offset, data, &tile->hiRes, nullptr, &format, &dims, &levels) &&
                 format == GR_FORMAT_DXT3 && dims.x == HTILE_TEXEL_CX && dims.y == HTILE_TEXEL_CY &&
                 levels >= HTILE_LEVELS;
    }
    // Any failure above ends here, so the tile has two usable images whether the result is true or
    // false.
    if (!ok)
        TexFileSetSolid(tile);
    return ok;
}

// A file with its container in place is read directly while locked. Any other file is built into
// memory first, and the tile is then loaded from that buffer, whether or not the write back
// succeeds.
bool TerrainTexFileLoad(TexTile *tile, HFile file) {
    ASSERT(tile);
    if (!file) {
        TexFileSetSolid(tile);
        return false;
    }
    u32 bytes = 0;
    const void *data = FileLock(file, &bytes);
    u32 offset, length;
    if (TexFileFindContainer(bytes, (const u8 *)data, &offset, &length)) {
        const bool ok = TerrainTexFileLoadBloated(tile, bytes, data);
        FileUnlock(file, data);
        return ok;
    }
    TexFileLogBloating(tile->name ? tile->name : u"");
    CArray<u8> bloated(0x10000);
    const bool built = TerrainTexFileBuild(bytes, data, &bloated);
    FileUnlock(file, data);
    if (!built) {
        TexFileSetSolid(tile);
        return false;
    }
    // The next load finds the trailer; a file that cannot take the write
    // loads from the form built here and bloats again next time.
    if (!FileIsWritable(file) || !FileWrite(file, bloated.m_data, bloated.Count()))
        LOG_MSG_ONCE(2, u"Terrain texture '%s' could not be written back; its bloated form is kept in memory",
                     tile->name ? tile->name : u"");
    return TerrainTexFileLoadBloated(tile, bloated.Count(), bloated.m_data);
}

// Returns a tile even when the load fails; the caller then holds the solid white one and learns of
// it only through the log.
TexTile *TerrainTexFileCreate(const char16_t *name, HFile file) {
    TexTile *tile = TexFileNewTile(name);
    if (!TerrainTexFileLoad(tile, file))
        LogMsg(2, u"Terrain texture '%s' failed to load.Solid texture substituted.", name);
    return tile;
}

void TerrainTexFileDestroy(TexTile *tile) {
    if (!tile)
        return;
    // The destructor is called by hand to free the images and the name, because MEM_FREE gives
    // back only the tile's own memory.
    tile->~TexTile();
    MEM_FREE(tile);
}

TexTile *TerrainTexFileCreateSolid() {
    TexTile *tile = TexFileNewTile(u"SolidWhite");
    TexFileSetSolid(tile);
    return tile;
}
