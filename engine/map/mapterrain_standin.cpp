// Stand-in of the terrain heights and current-map accessors.
#include "engine/map/mapterrain_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/map/map.h"
#include "engine/map/mapvisdata.h"

namespace {

const MathRect DEFAULT_RECT = {-3072, -3072, 3072, 3072};
bool s_set; // a test gave the answers
MathRect s_rect = DEFAULT_RECT;
MapTerrainHeightHook s_hook;
const MapVisData *s_vis;
u32 s_rectCount;

// The grid handed out last: tiles of 32 x 32 floats over the asked rect.
CArray<float> s_cells{1024};
// Pointers into s_cells, one for each 1024-float tile; a resize of s_cells makes them stale until
// they are set again.
CArray<u8 *> s_tiles{16};
// Shared by every iterator MapGetTerrainRect hands out, so a second call replaces the cells an
// earlier iterator is still walking.
MapTiledGrid s_grid;
MapTerrainTileHook s_tileHook;
CArray<u16> s_tileColors{16};
CArray<u8> s_tileCells{1024};
CArray<u8 *> s_tileTiles{16};
MapTiledGrid s_tileGrid;

// A test's rect wins over the current map's, and the default rect answers when there is neither.
MathRect Rect() {
    if (s_set)
        return s_rect;
    const MapData *map = MapGetCurrent();
    return map ? map->params.rect : DEFAULT_RECT;
}

// The height of vertex (vx, vy) from the hook or the current map's terrain.
float VertexHeight(const MathRect &rect, u32 vx, u32 vy) {
    if (s_set)
        return s_hook ? s_hook(vx, vy) : 0.0f;
    const MapData *map = MapGetCurrent();
    if (!map)
        return 0.0f;
    float altitude = 0;
    // Rows run down from y1: in the default rect, vertex (2, 3) lies at x = -3072 + 192 = -2880
    // and y = 3072 - 288 = 2784.
    TerrainQueryAltitude(map->terrain, {rect.x0 + 96.0f * (float)vx, rect.y1 - 96.0f * (float)vy, 0}, &altitude,
                         nullptr);
    return altitude;
}

} // namespace

void MapGetWorldRect(MathRect *rect) {
    *rect = Rect();
}

void MapGetTerrainRect(MapGridIterator *it, const MapVertexRect &rect) {
    const MathRect world = Rect();
    // There is one more vertex than there are 96-unit steps, and the 0.5 rounds to the nearest
    // step: 6144 / 96 = 64 steps give 65 columns.
    const u32 columns = (u32)((world.x1 - world.x0) / 96.0f + 0.5f) + 1;
    const u32 rows = (u32)((world.y1 - world.y0) / 96.0f + 0.5f) + 1;
    // The ends are exclusive, so x1 may equal the column count but an empty rect is refused.
    ASSERT(rect.x0 < rect.x1 && rect.y0 < rect.y1 && rect.x1 <= columns && rect.y1 <= rows);
    ++s_rectCount;
    // The grid covers the terrain from (0, 0) to the rect's end, so that the
    // rect's own cells keep their terrain coordinates.
    const u32 tilesX = (rect.x1 + 31) >> 5, tilesY = (rect.y1 + 31) >> 5;
    ArraySetCount(s_cells, tilesX * tilesY * 1024);
    ArraySetCount(s_tiles, tilesX * tilesY);
    // Set after the resize, which may have moved the floats.
    for (u32 t = 0; t < tilesX * tilesY; ++t)
        s_tiles[t] = (u8 *)(s_cells.m_data + 1024 * t);
    // Cells outside the rect are not filled here. With two tiles across, vertex (40, 33) goes to
    // tile 1 + 1 * 2 = 3, at index 3072 + 32 + 8 = 3112.
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x)
            s_cells[1024 * ((x >> 5) + (y >> 5) * tilesX) + ((y & 31) << 5) + (x & 31)] = VertexHeight(world, x, y);
    s_grid = {4, tilesX, tilesX * tilesY, s_tiles.m_data};
    *it = MapGridIterator{};
    it->grid = &s_grid;
    it->x0 = rect.x0;
    it->y0 = rect.y0;
    it->x1 = rect.x1;
    it->y1 = rect.y1;
    // The seek needs the grid and the bounds, so it comes last.
    MapVisIteratorSeek(it, rect.x0, rect.y0);
}

// Builds its byte grid in storage separate from the heights', so a height iterator stays valid
// beside this one.
void MapGetTerrainTileRect(MapGridIterator *it, const MapVertexRect &rect) {
    const u32 columns = (u32)((s_rect.x1 - s_rect.x0) / 96.0f + 0.5f) + 1;
    const u32 rows = (u32)((s_rect.y1 - s_rect.y0) / 96.0f + 0.5f) + 1;
    ASSERT(rect.x0 < rect.x1 && rect.y0 < rect.y1 && rect.x1 <= columns && rect.y1 <= rows);
    const u32 tilesX = (rect.x1 + 31) >> 5, tilesY = (rect.y1 + 31) >> 5;
    ArraySetCount(s_tileCells, tilesX * tilesY * 1024);
    ArraySetCount(s_tileTiles, tilesX * tilesY);
    for (u32 t = 0; t < tilesX * tilesY; ++t)
        s_tileTiles[t] = s_tileCells.m_data + 1024 * t;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x)
            s_tileCells[1024 * ((x >> 5) + (y >> 5) * tilesX) + ((y & 31) << 5) + (x & 31)] =
                s_tileHook ? s_tileHook(x, y) : 0;
    s_tileGrid = {1, tilesX, tilesX * tilesY, s_tileTiles.m_data};
    *it = MapGridIterator{};
    it->grid = &s_tileGrid;
    it->x0 = rect.x0;
    it->y0 = rect.y0;
    it->x1 = rect.x1;
    it->y1 = rect.y1;
    MapVisIteratorSeek(it, rect.x0, rect.y0);
}

const u16 *MapGetTerrainTileColors(u32 *count) {
    *count = s_tileColors.Count();
    return s_tileColors.m_data;
}

void MapTerrainStandinSetTiles(MapTerrainTileHook hook, const u16 *colors, u32 count) {
    s_tileHook = hook;
    // Emptied first, so that the new colours replace the old list instead of extending it.
    ArraySetCount(s_tileColors, 0);
    ArrayAddRange(s_tileColors, colors, count);
}

const MapVisData *MapGetVisData() {
    // A test's null is an answer in itself and does not fall back to the current map.
    if (s_set)
        return s_vis;
    const MapData *map = MapGetCurrent();
    return map ? map->visData : nullptr;
}

void MapTerrainStandinReset() {
    s_set = false;
    s_rect = DEFAULT_RECT;
    s_hook = nullptr;
    s_vis = nullptr;
    s_rectCount = 0;
}

void MapTerrainStandinSet(const MathRect &rect, MapTerrainHeightHook hook, const MapVisData *vis) {
    s_set = true;
    s_rect = rect;
    s_hook = hook;
    s_vis = vis;
    s_rectCount = 0;
}

u32 MapTerrainStandinGetRectCount() {
    return s_rectCount;
}
