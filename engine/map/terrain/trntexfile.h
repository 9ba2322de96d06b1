// Terrain texture files and the tile objects made from them.
//
// A terrain texture tile is a file of the data archive holding a 256 x 256
// DXT3 picture of one ground material whose four 128 x 128 quarters carry,
// in their alpha, the shapes from which the corner masks of the blending are
// composed. Before first use the file is bloated in place: the picture is
// written again as "qttx" with its full mip chain, followed by a chunk
// container of type 7 (chunk 1: a "dds" of the 128 x 128 DXT3 low-resolution
// tile, 4 levels, in slot order; chunk 2: the u16 5-6-5 tile colour) and a
// 12-byte trailer {u32 container offset, u32 0, u32 'QTTX'}. A bloated file
// loads without processing.
//
// Slot order: the 128 x 128 image is 16 slots of 32 x 32 texels, slot s at
// column s mod 4 and row s / 4; every level is stored slot by slot, each
// slot's (8 >> level)^2 blocks row by row. Slot s shows the coverage of the
// quad corners whose bits are set in s.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/types.h"
#include "base/services/riff.h"

constexpr u32 HTILE_TEXEL_CX = 256;
constexpr u32 HTILE_TEXEL_CY = 256;
constexpr u32 HTILE_LEVELS = 9;
constexpr u32 LTILE_TEXEL_CX = 128;
constexpr u32 LTILE_TEXEL_CY = 128;
constexpr u32 TILE_LEVELS = 4; // levels of the low-resolution image
constexpr u32 TILE_SLOTS = 16;
constexpr u32 TERRAIN_TEXFILE_TRAILER_BYTES = 12;
constexpr u32 TERRAIN_TEXFILE_MAGIC = 0x51545458; // 'QTTX'
constexpr u32 TERRAIN_TEXFILE_RIFF_TYPE = 7;
constexpr u32 TERRAIN_TEXFILE_CHUNK_TILE = 1;
constexpr u32 TERRAIN_TEXFILE_CHUNK_COLOR = 2;
constexpr u16 TERRAIN_TEXFILE_SOLID_COLOR = 0xFFFF;

// The quarter pairs of the 16 corner masks: quarter numbers 0..3 of the
// picture, 0x8000 added for the half-turned picture, the second -1 for none.
// The full-detail layers use the same table.
extern const i32 TERRAIN_TILE_QUARTERS[TILE_SLOTS][2];

namespace ITerrain {

struct TexTile {
    char16_t *name;
    void **loRes; // 128 x 128 DXT3, 4 levels, slot order
    void **hiRes; // 256 x 256 DXT3, 9 levels; null once handed to the atlas
    float atlasU, atlasV;
    u16 color;
    CHashLink hashLink;

    ~TexTile();
};

} // namespace ITerrain

// A tile named `name` loaded from `file` (which may be null); a tile whose
// load fails holds the solid white content, with a logged line.
ITerrain::TexTile *TerrainTexFileCreate(const char16_t *name, HFile file);
// Frees a tile made by TerrainTexFileCreate or TerrainTexFileCreateSolid.
void TerrainTexFileDestroy(ITerrain::TexTile *tile);
// The tile "SolidWhite".
ITerrain::TexTile *TerrainTexFileCreateSolid();
// Loads the tile from the open file, bloating the file in place first when
// it is not bloated yet. False, with the solid content, for a missing file
// or one that cannot be loaded; a file that cannot be written back loads
// from the bloated form built in memory.
bool TerrainTexFileLoad(ITerrain::TexTile *tile, HFile file);
// The same over the file's bytes, without writing anything back: the tile
// from a bloated file, or false with the solid content.
bool TerrainTexFileLoadBloated(ITerrain::TexTile *tile, u32 bytes, const void *data);
// True when the bytes end with a trailer {offset, 0, 'QTTX'}.
bool TerrainTexFileIsBloated(u32 bytes, const void *data);
// Builds the bloated form of a delivered or authored tile file into
// `output` (emptied first); false when the file is not a 256 x 256 DXT3
// image.
bool TerrainTexFileBuild(u32 bytes, const void *data, CArray<u8> *output);
// Chunk 1 from the 256 x 256 DXT3 picture with its full mip chain.
void TerrainTexFileBloat(HRiff riff, void *const *image);
// Chunk 2 from the same picture.
void TerrainTexFileWriteColor(HRiff riff, void *const *image);
// The colour of the first texel of a DXT colour block as 5-6-5, through the
// block's 8-bit palette.
u16 TerrainTexFileBlockColor(const u8 colorBlock[8]);
// One DXT3 block turned by 180 degrees.
void TerrainTexFileTurnBlock(u8 out[16], const u8 block[16]);
