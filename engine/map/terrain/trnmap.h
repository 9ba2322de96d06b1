// The terrain map: the vertex grids that describe a terrain's ground. Every
// grid covers (dims.x + 1) x (dims.y + 1) vertices in tiles of 32 x 32
// elements: element (x, y) lies in tile (x / 32, y / 32) at offset
// 32 (y mod 32) + (x mod 32). Interior tiles are whole pages of 1024
// elements, one per chunk; the last tile column and the last tile row hold a
// single column or row each and are packed 32 to a page: right-edge tile k
// starts at element k mod 32 of its page (its elements 32 apart), bottom-edge
// tile k at element 32 (k mod 32). All pages of a grid are one zero-filled
// allocation, so a chunk's vertices and its right and bottom neighbours'
// first column and row are reached through at most four tile pointers.
#pragma once

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/mapgrid.h"
#include "engine/map/terrain/trntypes.h"

constexpr u32 TERRAIN_TILE_ELEMENTS = 1024;
constexpr u32 TERRAIN_QUAD_MASK_BYTES = 128;    // one bit a vertex quad of a chunk

namespace ITerrain {

struct TileGrid {
    u32 width, height;        // vertices: dims + 1
    u32 tilesPerRow, tileRows; // dims / 32 + 1
    u32 cellBytes;
    CArray<u8 *> tiles{64};   // row-major
    u8 *pages;                // the one allocation
    MapTiledGrid view;        // the grid as the map's iterators walk it
};

struct HeightRange {
    float minimum, maximum;
};

// A chunk's shadow: its run-length coded 272 x 272 map and its quad mask.
struct ChunkShadow {
    u32 bytes;
    const u8 *data;
    u8 *quadMask;
};

// The shadows of every chunk, row by row; records may share bytes.
struct ShadowSet {
    CArray<ChunkShadow> records{64};
    CArray<u8> quadMasks{4096}; // 128 bytes a chunk
    CArray<u8> data{4096};      // the coded bytes of all chunks
};

struct MapMgr {
    TerrainDims dims;
    TileGrid heights;               // f32, world units
    CArray<HeightRange> ranges{64}; // per chunk, row-major, over its 33 x 33 vertices
    TileGrid tileIds;               // u8, an index into the two tables below
    CArray<u32> tileValues{16};     // per tile id; bits 2-5 the surface kind
    CArray<u8> tileTypes{16};       // per tile id, for the texturing; the tile count
    TileGrid intensities;           // u8, 0 dark .. 255 lit
    ShadowSet shadows;
    TerrainDims twoBitDims;
    CArray<u8> twoBit{256};         // dims.x / 4 bytes a row, two bits a quad

    u32 GetTileCount() const { return tileTypes.Count(); }
};

} // namespace ITerrain

// Builds the grids of a terrain of `dims` vertex steps (multiples of 32, at
// most 4096 each way), all elements zero.
void TerrainMapInit(ITerrain::MapMgr *map, const TerrainDims &dims);
void TerrainMapDestroy(ITerrain::MapMgr *map);

// The element (x, y) of a grid; x and y at most the dims.
u8 *TerrainGridAt(const ITerrain::TileGrid *grid, u32 x, u32 y);
inline float TerrainMapGetHeight(const ITerrain::MapMgr *map, u32 x, u32 y) {
    float h;
    memcpy(&h, TerrainGridAt(&map->heights, x, y), 4);
    return h;
}
// Fills every interior tile (one whole page a chunk) with `value`, the edge
// strips left as they are.
void TerrainGridFillInterior(ITerrain::TileGrid *grid, const void *value);
// Copies chunk-major data (1024 elements a chunk) into the interior tiles,
// then gives the far column and row (corner included) the values of the
// column and row before them.
void TerrainGridLoadChunkMajor(ITerrain::TileGrid *grid, const u8 *data);
// An iterator over the rect of a grid, at its first element.
void TerrainGridRect(MapGridIterator *it, const ITerrain::TileGrid *grid, const MapVertexRect &rect);

// The height range of every chunk, over its 33 x 33 vertices.
void TerrainMapComputeRanges(ITerrain::MapMgr *map);
// Gives every chunk the shadow of an empty map: an all-clear map coded once
// and shared; quad masks zero.
void TerrainMapShadowInit(ITerrain::MapMgr *map);
// Decodes chunk `index`'s shadow into a 272 x 272 one-bit map of 34-byte
// rows; false when its code does not make a whole map.
bool TerrainMapDecodeShadow(const ITerrain::MapMgr *map, u32 index, u8 *bits);
// Appends every chunk's record: u32 coded size, the coded bytes, the quad
// mask.
void TerrainMapWriteShadows(const ITerrain::ShadowSet *shadows, CArray<u8> *buffer);
// Reads `chunkCount` records from *cursor (up to `end`) into the set and
// advances the cursor. False, with the set emptied, when a record's size or
// its quad mask runs past the end: nothing of it is copied.
bool TerrainMapReadShadows(ITerrain::ShadowSet *shadows, u32 chunkCount, const u8 **cursor, const u8 *end);
// Gives every one of `chunkCount` chunks a record without coded bytes and a
// clear quad mask.
void TerrainMapEmptyShadows(ITerrain::ShadowSet *shadows, u32 chunkCount);
// Reads the two-bit grid from chunk-major bytes (256 a chunk, 8 a chunk
// row) into the row-major grid.
void TerrainMapReadTwoBitGrid(ITerrain::MapMgr *map, const u8 *data);
// Replace the tables by `count` entries.
void TerrainMapSetTileValues(ITerrain::MapMgr *map, u32 count, const u32 *values);
void TerrainMapSetTileTypes(ITerrain::MapMgr *map, u32 count, const u8 *types);
