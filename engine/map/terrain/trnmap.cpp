// The terrain map's grids, ranges, shadows and tables (see trnmap.h).
#include "engine/map/terrain/trnmap.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/terrain/trncodecshadow.h"

using namespace ITerrain;

namespace {

// An edge tile uses only 32 of the 1024 elements in a page, so 32 of them interleave there without
// overlap: right-edge tiles as columns, bottom-edge tiles as rows.
constexpr u32 EDGE_TILES_PER_PAGE = 32;

// Splits one allocation into interior pages, then right-edge pages, then bottom-edge pages, and
// points each tile at its place. For 64 x 32 dims and 4-byte cells there are 2 interior pages, 1
// right page and 1 bottom page, so 4 pages of 4096 bytes and 3 x 2 = 6 tile pointers.
void GridInit(TileGrid *grid, const TerrainDims &dims, u32 cellBytes) {
    const u32 tilesX = dims.x / TERRAIN_CHUNK_SIZE, tilesY = dims.y / TERRAIN_CHUNK_SIZE;
    grid->width = dims.x + 1;
    grid->height = dims.y + 1;
    grid->tilesPerRow = tilesX + 1;
    grid->tileRows = tilesY + 1;
    grid->cellBytes = cellBytes;
    const u32 interior = tilesX * tilesY;
    // The right edge holds tilesY tiles, without the corner, so it rounds up: 32 tiles take one
    // page. The bottom edge with tilesX = 32 holds 33 and takes two.
    const u32 rightPages = (tilesY + EDGE_TILES_PER_PAGE - 1) / EDGE_TILES_PER_PAGE;
    // The bottom edge has tilesX + 1 tiles, the corner being the last.
    const u32 bottomPages = tilesX / EDGE_TILES_PER_PAGE + 1;
    const u32 pageBytes = TERRAIN_TILE_ELEMENTS * cellBytes;
    grid->pages = (u8 *)MEM_ALLOC((interior + rightPages + bottomPages) * pageBytes, 2);
    u8 *right = grid->pages + interior * pageBytes;
    u8 *bottom = right + rightPages * pageBytes;
    ArraySetCountExact(grid->tiles, grid->tilesPerRow * grid->tileRows);
    for (u32 r = 0; r <= tilesY; ++r) {
        for (u32 c = 0; c <= tilesX; ++c) {
            u8 *tile;
            // This test comes first so that the corner tile lands in the bottom strip, where its
            // slot was counted. A bottom tile starts on a row of its own in the page, a right tile
            // on a column of its own.
            if (r == tilesY)
                tile = bottom + (c / EDGE_TILES_PER_PAGE) * pageBytes + 32 * (c % EDGE_TILES_PER_PAGE) * cellBytes;
            else if (c == tilesX)
                tile = right + (r / EDGE_TILES_PER_PAGE) * pageBytes + (r % EDGE_TILES_PER_PAGE) * cellBytes;
            else
                tile = grid->pages + (r * tilesX + c) * pageBytes;
            grid->tiles[r * grid->tilesPerRow + c] = tile;
        }
    }
    // The view takes the raw address of the tile table, so it is set only after the table has its
    // final size. Resizing the table later would leave the view pointing at the old storage.
    grid->view = {cellBytes, grid->tilesPerRow, grid->tiles.Count(), grid->tiles.m_data};
}

void GridDestroy(TileGrid *grid) {
    if (grid->pages)
        MEM_FREE(grid->pages);
    grid->pages = nullptr;
    ArrayClear(grid->tiles);
}

} // namespace

// Expects a map that holds no grids, because GridInit overwrites the page pointers without freeing
// them. The shadows are not set up here; TerrainMapShadowInit, TerrainMapReadShadows or
// TerrainMapEmptyShadows does that.
void TerrainMapInit(MapMgr *map, const TerrainDims &dims) {
    ASSERT(map);
    // Whole chunks make the divisions by the chunk size below exact, and let each two-bit row end
    // on a byte boundary.
    ASSERT(dims.x % TERRAIN_CHUNK_SIZE == 0 && dims.y % TERRAIN_CHUNK_SIZE == 0);
    ASSERT(dims.x && dims.y && dims.x <= TERRAIN_MAX_DIMS && dims.y <= TERRAIN_MAX_DIMS);
    map->dims = dims;
    GridInit(&map->heights, dims, 4);
    ArraySetCountExact(map->ranges, (dims.x / TERRAIN_CHUNK_SIZE) * (dims.y / TERRAIN_CHUNK_SIZE));
    for (HeightRange &range : map->ranges)
        range = {0, 0};
    GridInit(&map->tileIds, dims, 1);
    ArraySetCount(map->tileValues, 0);
    ArraySetCount(map->tileTypes, 0);
    GridInit(&map->intensities, dims, 1);
    map->twoBitDims = dims;
    // Two bits a quad put four quads in a byte: a 64 x 64 terrain takes 1024 bytes.
    ArraySetCountExact(map->twoBit, dims.x * dims.y / 4);
    memset(map->twoBit.m_data, 0, map->twoBit.Count());
}

void TerrainMapDestroy(MapMgr *map) {
    ASSERT(map);
    GridDestroy(&map->heights);
    GridDestroy(&map->tileIds);
    GridDestroy(&map->intensities);
    ArrayClear(map->ranges);
    ArrayClear(map->tileValues);
    ArrayClear(map->tileTypes);
    ArrayClear(map->shadows.records);
    ArrayClear(map->shadows.quadMasks);
    ArrayClear(map->shadows.data);
    ArrayClear(map->twoBit);
}

// The high bits of x and y pick the tile, the low five the element in it: (33, 2) is tile 1 of the
// first row, element 2 * 32 + 1 = 65. At x = dims.x the low bits are 0, so just the first column
// of a right-edge tile is reached, which is what lets those tiles share a page.
u8 *TerrainGridAt(const TileGrid *grid, u32 x, u32 y) {
    ASSERT(x < grid->width && y < grid->height);
    const u8 *tile = grid->tiles[(y >> TERRAIN_CHUNK_SIZE_LOG2) * grid->tilesPerRow + (x >> TERRAIN_CHUNK_SIZE_LOG2)];
    return (u8 *)tile + (((y & 31) << 5) + (x & 31)) * grid->cellBytes;
}

// Stops one short of the last tile row and column. An edge tile starts inside a shared page, so
// writing 1024 elements from there would overrun its neighbours. `value` must hold cellBytes
// bytes.
void TerrainGridFillInterior(TileGrid *grid, const void *value) {
    for (u32 r = 0; r + 1 < grid->tileRows; ++r) {
        for (u32 c = 0; c + 1 < grid->tilesPerRow; ++c) {
            u8 *tile = grid->tiles[r * grid->tilesPerRow + c];
            for (u32 i = 0; i < TERRAIN_TILE_ELEMENTS; ++i)
                memcpy(tile + i * grid->cellBytes, value, grid->cellBytes);
        }
    }
}

void TerrainGridLoadChunkMajor(TileGrid *grid, const u8 *data) {
    const u32 tilesX = grid->tilesPerRow - 1, tilesY = grid->tileRows - 1;
    const u32 pageBytes = TERRAIN_TILE_ELEMENTS * grid->cellBytes;
    for (u32 r = 0; r < tilesY; ++r)
        for (u32 c = 0; c < tilesX; ++c)
            memcpy(grid->tiles[r * grid->tilesPerRow + c], data + (r * tilesX + c) * pageBytes, pageBytes);
    const u32 lastX = grid->width - 1, lastY = grid->height - 1;
    // The far column is filled before the far row. The row loop then runs through lastX, and the
    // corner copies the column value just written, which came from (lastX - 1, lastY - 1).
    for (u32 y = 0; y < lastY; ++y)
        memcpy(TerrainGridAt(grid, lastX, y), TerrainGridAt(grid, lastX - 1, y), grid->cellBytes);
    for (u32 x = 0; x <= lastX; ++x)
        memcpy(TerrainGridAt(grid, x, lastY), TerrainGridAt(grid, x, lastY - 1), grid->cellBytes);
}

void TerrainGridRect(MapGridIterator *it, const TileGrid *grid, const MapVertexRect &rect) {
    ASSERT(it);
    *it = MapGridIterator{};
    // The iterator keeps a pointer to the grid's view, so the grid must outlive it. Grid and
    // bounds are in place before the seek, which is given only the iterator and the start vertex.
    it->grid = &grid->view;
    it->x0 = rect.x0;
    it->y0 = rect.y0;
    it->x1 = rect.x1;
    it->y1 = rect.y1;
    MapVisIteratorSeek(it, rect.x0, rect.y0);
}

// Both inner loops include 32, so neighbouring chunks share their border vertices and the last
// chunk reads the edge strips. The heights, far column and row included, must be loaded before
// this runs.
void TerrainMapComputeRanges(MapMgr *map) {
    const u32 chunksX = map->dims.x / TERRAIN_CHUNK_SIZE, chunksY = map->dims.y / TERRAIN_CHUNK_SIZE;
    for (u32 cy = 0; cy < chunksY; ++cy) {
        for (u32 cx = 0; cx < chunksX; ++cx) {
            // The inverted infinities let the first height replace both ends. A NaN height fails
            // both comparisons and leaves the range as it was.
            HeightRange range = {INFINITY, -INFINITY};
            for (u32 y = 0; y <= TERRAIN_CHUNK_SIZE; ++y) {
                for (u32 x = 0; x <= TERRAIN_CHUNK_SIZE; ++x) {
                    const float h = TerrainMapGetHeight(map, TERRAIN_CHUNK_SIZE * cx + x, TERRAIN_CHUNK_SIZE * cy + y);
                    range.minimum = h < range.minimum ? h : range.minimum;
                    range.maximum = h > range.maximum ? h : range.maximum;
                }
            }
            map->ranges[cy * chunksX + cx] = range;
        }
    }
}

namespace {

// The records point into quadMasks, so this must run again whenever that array is resized.
void SetShadowPointers(ShadowSet *shadows) {
    for (u32 i = 0; i < shadows->records.Count(); ++i)
        shadows->records[i].quadMask = shadows->quadMasks.m_data + TERRAIN_QUAD_MASK_BYTES * i;
}

// Sizes and clears the masks and drops the coded bytes. The caller must still fill each record's
// `bytes` and `data`.
void ResetShadows(ShadowSet *shadows, u32 chunkCount) {
    ArraySetCountExact(shadows->records, chunkCount);
    ArraySetCountExact(shadows->quadMasks, chunkCount * TERRAIN_QUAD_MASK_BYTES);
    if (chunkCount)
        memset(shadows->quadMasks.m_data, 0, shadows->quadMasks.Count());
    ArrayClear(shadows->data);
    SetShadowPointers(shadows);
}

} // namespace

// Takes the chunk count from the ranges, so TerrainMapInit must have run.
void TerrainMapShadowInit(MapMgr *map) {
    const u32 chunks = map->ranges.Count();
    u8 bits[TERRAIN_SHADOW_BYTES] = {};
    u8 code[4 * TERRAIN_SHADOW_BITS];
    u32 written = 0;
    const bool result = TerrainShadowEncode(bits, TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, TERRAIN_SHADOW_BITS,
                                            sizeof(code), code, &written);
    if (!result)
        AssertFail("result", __FILE__, __LINE__);
    // Must come before the append, since it empties the data array.
    ResetShadows(&map->shadows, chunks);
    ArrayAddRange(map->shadows.data, code, written);
    // The address is taken after the append, which can move the array. All records get the same
    // one.
    for (ChunkShadow &record : map->shadows.records) {
        record.bytes = written;
        record.data = map->shadows.data.m_data;
    }
}

// `index` must be below the record count, and `bits` must hold 272 * 34 = 9248 bytes.
bool TerrainMapDecodeShadow(const MapMgr *map, u32 index, u8 *bits) {
    const ChunkShadow &record = map->shadows.records[index];
    return TerrainShadowDecode(record.bytes, record.data, bits, TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH,
                               TERRAIN_SHADOW_BITS);
}

// A record of n coded bytes takes 4 + n + 128 bytes, so an empty one takes 132. Bytes that several
// records share are written out again for each.
void TerrainMapWriteShadows(const ShadowSet *shadows, CArray<u8> *buffer) {
    for (const ChunkShadow &record : shadows->records) {
        ArrayAddRange(*buffer, (const u8 *)&record.bytes, 4);
        if (record.bytes)
            ArrayAddRange(*buffer, record.data, record.bytes);
        ArrayAddRange(*buffer, record.quadMask, TERRAIN_QUAD_MASK_BYTES);
    }
}

// *cursor moves only on success, so after a failure the caller still has the start of the records.
bool TerrainMapReadShadows(ShadowSet *shadows, u32 chunkCount, const u8 **cursor, const u8 *end) {
    ASSERT(cursor && *cursor <= end);
    ResetShadows(shadows, chunkCount);
    const u8 *at = *cursor;
    // Every record takes at least its count and its mask; the coded bytes
    // of all of them fit in what is left besides.
    const u64 remaining = (u64)(end - at);
    // For 2 chunks with 300 bytes left, the fixed parts take 2 * 132 = 264, leaving at most 36
    // coded bytes. If the fixed parts alone do not fit, the limit is 0 and the loop finds the
    // record that runs short.
    const u64 fixed = (u64)chunkCount * (4 + TERRAIN_QUAD_MASK_BYTES);
    const u32 maxBytes = remaining > fixed ? (u32)(remaining - fixed) : 0;
    shadows->data.Grow(maxBytes);
    // Offsets are kept instead of pointers because the coded bytes may still move when the array
    // is trimmed after the loop.
    CArray<u32> offsets(64);
    ArraySetCountExact(offsets, chunkCount);
    for (u32 i = 0; i < chunkCount; ++i) {
        u32 bytes;
        if (end - at < 4) {
            ResetShadows(shadows, 0);
            return false;
        }
        memcpy(&bytes, at, 4);
        at += 4;
        // The bytes and the mask must be there, and the records after it
        // need their own counts and masks.
        if ((u64)(end - at) < (u64)bytes + TERRAIN_QUAD_MASK_BYTES || bytes > maxBytes - shadows->data.Count()) {
            ResetShadows(shadows, 0);
            return false;
        }
        offsets[i] = shadows->data.Count();
        shadows->records[i].bytes = bytes;
        ArrayAddRange(shadows->data, at, bytes);
        at += bytes;
        if (!(shadows->data.Count() <= maxBytes))
            AssertFail("m_shadowData.Count() <= maxBytes", __FILE__, __LINE__);
        memcpy(shadows->quadMasks.m_data + TERRAIN_QUAD_MASK_BYTES * i, at, TERRAIN_QUAD_MASK_BYTES);
        at += TERRAIN_QUAD_MASK_BYTES;
    }
    ArraySetCountExact(shadows->data, shadows->data.Count());
    for (u32 i = 0; i < chunkCount; ++i)
        shadows->records[i].data = shadows->records[i].bytes ? shadows->data.m_data + offsets[i] : nullptr;
    *cursor = at;
    return true;
}

void TerrainMapEmptyShadows(ShadowSet *shadows, u32 chunkCount) {
    ResetShadows(shadows, chunkCount);
    for (ChunkShadow &record : shadows->records) {
        record.bytes = 0;
        record.data = nullptr;
    }
}

// With two chunks a row, row 3 of chunk 1 is read from (1 * 32 + 3) * 8 = 280 and written to 3 *
// 16 + 8 = 56.
void TerrainMapReadTwoBitGrid(MapMgr *map, const u8 *data) {
    const u32 chunksX = map->dims.x / TERRAIN_CHUNK_SIZE, chunksY = map->dims.y / TERRAIN_CHUNK_SIZE;
    const u32 rowBytes = map->dims.x / 4;
    constexpr u32 CHUNK_ROW_BYTES = TERRAIN_CHUNK_SIZE / 4;
    for (u32 cy = 0; cy < chunksY; ++cy)
        for (u32 cx = 0; cx < chunksX; ++cx)
            for (u32 row = 0; row < TERRAIN_CHUNK_SIZE; ++row)
                memcpy(map->twoBit.m_data + (TERRAIN_CHUNK_SIZE * cy + row) * rowBytes + CHUNK_ROW_BYTES * cx,
                       data + ((cy * chunksX + cx) * TERRAIN_CHUNK_SIZE + row) * CHUNK_ROW_BYTES, CHUNK_ROW_BYTES);
}

void TerrainMapSetTileValues(MapMgr *map, u32 count, const u32 *values) {
    ArraySetCount(map->tileValues, 0);
    ArrayAddRange(map->tileValues, values, count);
}

// The length of this table is what GetTileCount returns.
void TerrainMapSetTileTypes(MapMgr *map, u32 count, const u8 *types) {
    ArraySetCount(map->tileTypes, 0);
    ArrayAddRange(map->tileTypes, types, count);
}
