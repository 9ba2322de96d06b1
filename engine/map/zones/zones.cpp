// The ground cover of a map: its record, the five level windows that follow
// the camera with their ring-buffered cells of placements, the visible
// lists, the queueing of models and the export of placements (see zones.h).
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/zones.h"

using namespace IZones;

namespace {

// Windows of cells, one per level, follow the camera, and cells double in size from level to
// level. ZonesUpdate moves the windows, returns the placements of cells that drop out to pools
// sorted by run length, populates the cells that come in, and lists what the visibility grids
// show. ZonesQueueModels reads those lists and requires m_propsInvalid to be 0, so ZonesUpdate
// comes first. Levels 1 and up are listed as single placements, level 0 as clusters of 4 x 4
// cells. The lists point into the pools, so any change of cells makes them stale.
constexpr u32 LEVEL_EXTRA[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
constexpr float STEP_FACTORS[4] = {1.0f, 1.01f, 0.99f, 1.005f};
// The visibility grids cover 25 x 25 chunks with the camera's chunk at index 12, so 12 chunks lie
// on each side of it.
constexpr i32 VIS_CENTRE = 12;
constexpr i32 VIS_CHUNKS = 25;

// Copied into each map by ZonesMapInit, so a change affects only maps made later.
u32 s_detailFactor = 1;

float CellSize(u32 level) {
    return ZONES_LEVEL0_CELL * (float)(1u << level);
}

// Rectangles are half open, in the order x0, y0, x1, y1, so equal bounds mean no cells.
bool RectEmpty(const i32 r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

bool RectsOverlap(const i32 a[4], const i32 b[4]) {
    return !RectEmpty(a) && !RectEmpty(b) && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

i32 MaxI(i32 a, i32 b) {
    return a > b ? a : b;
}

i32 MinI(i32 a, i32 b) {
    return a < b ? a : b;
}

// The parts of `a` outside `b`: the columns beside b over a's full height,
// then the remaining rows.
u32 Subtract(const i32 a[4], const i32 b[4], i32 parts[4][4]) {
    u32 n = 0;
    auto add = [&](i32 x0, i32 y0, i32 x1, i32 y1) {
        if (x0 < x1 && y0 < y1) {
            parts[n][0] = x0;
            parts[n][1] = y0;
            parts[n][2] = x1;
            parts[n][3] = y1;
            ++n;
        }
    };
    // The parts don't overlap, so no cell is cleared or populated twice. With a = {0, 0, 10, 10}
    // and b = {3, 2, 13, 12} they are {0, 0, 3, 10} and {3, 0, 10, 2}: 30 + 14 cells, which is 100
    // less the 56 shared ones.
    add(a[0], a[1], MinI(a[2], b[0]), a[3]);
    add(MaxI(a[0], b[2]), a[1], a[2], a[3]);
    const i32 x0 = MaxI(a[0], b[0]), x1 = MinI(a[2], b[2]);
    add(x0, a[1], x1, MinI(a[3], b[1]));
    add(x0, MaxI(a[1], b[3]), x1, a[3]);
    return n;
}

// Finds a cell in the ring buffer, where the anchor cell sits at position ring. The cell must lie
// in the window, since one subtraction per axis is all the wrapping done: with width 8, anchor 100
// and ring 6, cell 103 gives 9 and wraps to 1.
u32 &CellWord(Level &level, i32 cx, i32 cy) {
    i32 rx = cx - level.anchor[0] + level.ring[0];
    i32 ry = cy - level.anchor[1] + level.ring[1];
    if (rx >= (i32)level.width)
        rx -= (i32)level.width;
    if (ry >= (i32)level.height)
        ry -= (i32)level.height;
    return level.cells[(u32)ry * level.width + (u32)rx];
}

// The cluster of the 4 x 4 block whose corner is the cell, null when the
// block's corner does not fall on a ring position of a multiple of 4.
Cluster *BlockCluster(PlacementMap *map, i32 cx, i32 cy) {
    Level &level = map->levels[0];
    i32 rx = cx - level.anchor[0] + level.ring[0];
    i32 ry = cy - level.anchor[1] + level.ring[1];
    if (rx >= (i32)level.width)
        rx -= (i32)level.width;
    if (ry >= (i32)level.height)
        ry -= (i32)level.height;
    const u32 index = (u32)rx / 4 + (level.width / 4) * ((u32)ry / 4);
    // With a width of 16, ring position (9, 5) gives 2 + 4 * 1 = 6. A map made without grids has
    // no clusters and gets null here.
    return index < map->clusters.Count() ? &map->clusters[index] : nullptr;
}

// Skips placements with mipLevel 0. Clearing the pointer makes a second call harmless to the
// reference count.
void ReleasePlacement(Placement *p) {
    if (p->mipLevel && p->model) {
        HandleRelease(p->model);
        p->model = nullptr;
    }
}

// Chunks are 32 x 32 cells of 96 units, counted from the map's west edge and down from its top. A
// camera beyond the map is clamped to the border first, so 3200 units from the west edge is cell
// 33 and chunk 1.
void CameraChunk(const PlacementMap *map, i32 chunk[2]) {
    const MathRect &r = map->mapRect;
    float x = map->camera.x < r.x0 ? r.x0 : (map->camera.x > r.x1 ? r.x1 : map->camera.x);
    float y = map->camera.y < r.y0 ? r.y0 : (map->camera.y > r.y1 ? r.y1 : map->camera.y);
    chunk[0] = (i32)std::floor((x - r.x0) / 96.0f) >> 5;
    chunk[1] = (i32)std::floor((r.y1 - y) / 96.0f) >> 5;
}

// Rows are padded to whole 32-bit words, lowest bit first. With 50 bits a row, row 3 and column 40
// is bit 8 of word 3 * 2 + 1 = 7. A missing grid or a position beyond it counts as not visible.
bool VisBit(const u32 *grid, i32 bitsPerRow, i32 row, i32 column) {
    if (!grid || row < 0 || column < 0 || row >= bitsPerRow || column >= bitsPerRow)
        return false;
    const i32 words = (bitsPerRow + 31) / 32;
    return (grid[row * words + column / 32] >> (column % 32)) & 1;
}

void CollectVisible(PlacementMap *map, u32 level, const i32 chunk[2]) {
    Level &l = map->levels[level];
    // Cells of this level along one side of a chunk, from 16 at level 1 to 2 at level 4.
    const i32 s = 1 << (5 - level);
    const u32 *normal = MapVisGetLevel(MAP_VIS_NORMAL, level - 1, nullptr);
    const u32 *reflect = MapVisGetLevel(MAP_VIS_REFLECT, level - 1, nullptr);
    for (i32 cy = l.active[1]; cy < l.active[3]; ++cy) {
        const i32 row = (l.mapCells[3] - 1 - cy) - (chunk[1] - VIS_CENTRE) * s;
        for (i32 cx = l.active[0]; cx < l.active[2]; ++cx) {
            // The grid begins 12 chunks before the camera's chunk. At level 4, with the camera in
            // chunk 20, a cell 40 columns from the west edge gives 40 - 8 * 2 = 24, the first
            // column of the centre chunk.
            const i32 column = (cx - l.mapCells[0]) - (chunk[0] - VIS_CENTRE) * s;
            const bool n = VisBit(normal, VIS_CHUNKS * s, row, column);
            const bool r = VisBit(reflect, VIS_CHUNKS * s, row, column);
            if (!n && !r)
                continue;
            Placement *first = nullptr;
            const i32 cell[2] = {cx, cy};
            const u32 count = ZonesMapGetCell(map, level, cell, &first, nullptr);
            for (u32 i = 0; i < count; ++i) {
                // A placement seen in both views goes into both lists. The pointers lead into the
                // run pools and hold only until cells are cleared or populated again.
                if (n)
                    ArrayAdd(map->visible[0], first + i);
                if (r)
                    ArrayAdd(map->visible[1], first + i);
            }
        }
    }
}

// A block of 4 level 0 cells is as wide as a level 2 cell, 8 to a chunk, so this reads the same
// visibility grids as level 2 does in CollectVisible.
void CollectClusters(PlacementMap *map, const i32 chunk[2]) {
    Level &l = map->levels[0];
    const u32 *normal = MapVisGetLevel(MAP_VIS_NORMAL, 1, nullptr);
    const u32 *reflect = MapVisGetLevel(MAP_VIS_REFLECT, 1, nullptr);
    for (i32 by = l.active[1]; by < l.active[3]; by += 4) {
        const i32 row = (l.mapCells[3] - (by + 4)) / 4 - (chunk[1] - VIS_CENTRE) * 8;
        for (i32 bx = l.active[0]; bx < l.active[2]; bx += 4) {
            const i32 column = (bx - l.mapCells[0]) / 4 - (chunk[0] - VIS_CENTRE) * 8;
            const bool n = VisBit(normal, VIS_CHUNKS * 8, row, column);
            const bool r = VisBit(reflect, VIS_CHUNKS * 8, row, column);
            Cluster *cluster = (n || r) ? BlockCluster(map, bx, by) : nullptr;
            if (!cluster || !cluster->model)
                continue;
            if (n)
                ArrayAdd(map->visibleClusters[0], cluster);
            if (r)
                ArrayAdd(map->visibleClusters[1], cluster);
        }
    }
}

} // namespace

// Half the side of a level's window, in cells. A reach of 1000 at level 1 gives 1000 / 192 = 5,
// plus 1, so 6. Level 0 gets 4 extra cells because its window moves 4 cells at a time.
u32 ZonesLevelCells(u32 detailFactor, u32 level) {
    return ZonesLevelReach(detailFactor, level) / (96u << level) + LEVEL_EXTRA[level];
}

// One cell less than the window's half side, because the camera can stand anywhere in the centre
// cell. With 6 cells the window ends 6 cells past that cell's start, so at least 5 cells stay
// populated ahead unless the map ends.
float ZonesLevelVisibleRadius(u32 detailFactor, u32 level) {
    return (float)(ZonesLevelCells(detailFactor, level) - 1) * CellSize(level);
}

void ZonesSetDetailFactor(u32 factor) {
    s_detailFactor = factor ? factor : 1;
}

u32 ZonesGetDetailFactor() {
    return s_detailFactor;
}

void ZonesMapInit(PlacementMap *map, const MathRect &mapRect, u32 mapFlags, bool grids) {
    map->mapRect = mapRect;
    map->mapFlags = mapFlags;
    for (u32 k = 0; k < SLOTS_PER_CHUNK; ++k)
        map->freeRuns[k] = -1;
    map->m_propsInvalid = 1;
    map->seeThroughOff = 0;
    map->detailFactor = s_detailFactor;
    map->shaderState = 1;
    map->windConstant = 0xFFFFFFFF;
    for (u32 level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        Level &l = map->levels[level];
        // Without grids the windows have no cells, which suits a map that is only loaded and not
        // displayed.
        const u32 side = grids ? 2 * ZonesLevelCells(map->detailFactor, level) : 0;
        l.width = l.height = side;
        ArraySetCount(l.cells, side * side);
        for (u32 &word : l.cells)
            word = 0;
        const float size = CellSize(level);
        // Rounding to the nearest cell absorbs float error, so a quotient of 2.9999 still gives 3.
        l.mapCells[0] = (i32)std::round(mapRect.x0 / size);
        l.mapCells[1] = (i32)std::round(mapRect.y0 / size);
        l.mapCells[2] = (i32)std::round(mapRect.x1 / size);
        l.mapCells[3] = (i32)std::round(mapRect.y1 / size);
    }
    const u32 clusters = (map->levels[0].width / 4) * (map->levels[0].height / 4);
    ArraySetCountExact(map->clusters, clusters, clusters);
    // BlockCluster's callers test the model for null, so the clusters must start zeroed.
    if (clusters)
        memset((void *)map->clusters.m_data, 0, map->clusters.Bytes());
    // Puts the camera a map's width west and a map's height above the map, so the first real
    // camera over it counts as a move. A map from 0 to 1000 on both axes starts at (-1000, 2000).
    map->camera = {2 * mapRect.x0 - mapRect.x1, 2 * mapRect.y1 - mapRect.y0, 0};
    map->focus = {0, 0, 0};
}

ZonesData *ZonesMake(const MathRect &mapRect, u32 mapFlags, bool forUse) {
    ZonesData *zones = new (MEM_ALLOC(sizeof(ZonesData), 2)) ZonesData();
    // Slot 0 stays null because definition id 0 means no definition.
    ArrayAdd(zones->defs.m_defArray, (Def *)nullptr);
    ZonesMapInit(&zones->map, mapRect, mapFlags, forUse);
    zones->set.mapRect = mapRect;
    zones->set.partition.m_entryOffset = (u32)offsetof(Zone, entry);
    // The 16 has to match the shift of 4 in ZonesZonesFind. Without the partition, filing and
    // finding zones do nothing.
    if (forUse)
        zones->set.partition.Create(mapRect, 16);
    return zones;
}

ZonesData *ZonesCreate(const MathRect &mapRect, u32 mapFlags) {
    return ZonesMake(mapRect, mapFlags, true);
}

// The zones go first because they release their definitions, and the definition table is freed
// after the zones and placements.
void ZonesDestroy(ZonesData *zones) {
    if (!zones)
        AssertFail("zones", __FILE__, __LINE__);
    ZonesZonesClear(zones);
    ZonesMapFree(zones);
    ZonesSetPlacementSink(zones, nullptr, 0);
    ZonesModelListFree(zones);
    ZonesDefTableFree(&zones->defs);
    zones->~ZonesData();
    MEM_FREE(zones);
}

void ZonesMapFree(ZonesData *zones) {
    PlacementMap *map = &zones->map;
    for (u32 level = 1; level < ZONE_LEVEL_COUNT; ++level)
        ZonesMapClearRect(zones, level, map->levels[level].active);
    ZonesClusterRelease(map);
}

void ZonesSetTerrain(ZonesData *zones, TerrainData *terrain) {
    if (zones)
        zones->set.terrain = terrain;
}

void ZonesSetPartition(ZonesData *zones, void *environment) {
    if (zones)
        zones->set.environment = environment;
}

void ZonesSetEnabled(ZonesData *zones, u32 enabled) {
    if (zones)
        zones->map.seeThroughOff = enabled ? 0 : 1;
}

// Each run length has its own pool, and the index counts placements within it. A freed run keeps
// the index of the next free one in its first placement's clusterModel: if the head is 12 and run
// 12 holds 4, this returns 12 and the head becomes 4. A new run may grow the pool and move its
// placements.
u32 ZonesMapAllocRun(PlacementMap *map, u32 count) {
    if (!count)
        AssertFail("propCount", __FILE__, __LINE__);
    CArray<Placement> &runs = map->runs[count - 1];
    i32 &head = map->freeRuns[count - 1];
    if (head >= 0) {
        const u32 index = (u32)head;
        head = (i32)runs[index].clusterModel;
        return index;
    }
    const u32 index = runs.Count();
    ArrayAddCount(runs, count);
    return index;
}

// The cell must be empty and inside the window. Its word is overwritten without freeing a run that
// it still refers to.
void ZonesMapStoreCell(PlacementMap *map, u32 level, const i32 cell[2], u32 count, const u32 slotTaken[SLOTS_PER_CHUNK],
                       const Placement *placements) {
    if (!(count <= SLOTS_PER_CHUNK))
        AssertFail("propCount <= SLOTS_PER_CHUNK", __FILE__, __LINE__);
    if (!count)
        AssertFail("propCount", __FILE__, __LINE__);
    const u32 index = ZonesMapAllocRun(map, count);
    u32 mask = 0;
    for (u32 k = 0; k < SLOTS_PER_CHUNK; ++k)
        mask |= slotTaken[k] ? 1u << k : 0;
    // The low 24 bits hold the run's index, the next 5 the slot mask and the top 3 the count. Two
    // placements in slots 0 and 3 give a mask of 9, and 9 | 2 << 5 = 0x49 goes into the top byte.
    // A word of 0 is an empty cell.
    CellWord(map->levels[level], cell[0], cell[1]) = index | (mask | count << 5) << 24;
    // The bytes are copied as they stand, so a model handle passes to the run, and
    // ReleasePlacement later drops it.
    memcpy((void *)&map->runs[count - 1][index], placements, count * sizeof(Placement));
}

// Unpacks the word that ZonesMapStoreCell wrote. An empty cell gives 0 and a null first. slotMask
// may be null.
u32 ZonesMapGetCell(PlacementMap *map, u32 level, const i32 cell[2], Placement **first, u32 *slotMask) {
    const u32 word = CellWord(map->levels[level], cell[0], cell[1]);
    const u32 count = word >> 29;
    if (!(count <= SLOTS_PER_CHUNK))
        AssertFail("*propCount <= SLOTS_PER_CHUNK", __FILE__, __LINE__);
    if (slotMask)
        *slotMask = (word >> 24) & 0x1F;
    *first = count ? &map->runs[count - 1][word & 0xFFFFFF] : nullptr;
    return count;
}

// Must run while the anchor and ring still describe the old window, since the cells are found
// through them. It leaves active as it is, so the caller updates that.
void ZonesMapClearRect(ZonesData *zones, u32 level, const i32 rect[4]) {
    PlacementMap *map = &zones->map;
    if (RectEmpty(rect))
        return;
    Level &l = map->levels[level];
    for (i32 cy = rect[1]; cy < rect[3]; ++cy) {
        for (i32 cx = rect[0]; cx < rect[2]; ++cx) {
            u32 &word = CellWord(l, cx, cy);
            const u32 count = word >> 29;
            if (!count)
                continue;
            const u32 index = word & 0xFFFFFF;
            Placement *run = &map->runs[count - 1][index];
            for (u32 i = 0; i < count; ++i)
                ReleasePlacement(run + i);
            // The link overwrites a field of the first placement, so the models of the run are
            // released before it.
            run->clusterModel = (u32)map->freeRuns[count - 1];
            map->freeRuns[count - 1] = (i32)index;
            word = 0;
        }
    }
    if (level == 0) {
        for (i32 by = rect[1]; by < rect[3]; by += 4) {
            for (i32 bx = rect[0]; bx < rect[2]; bx += 4) {
                Cluster *cluster = BlockCluster(map, bx, by);
                if (cluster && cluster->model) {
                    GrModelRelease(cluster->model);
                    cluster->model = nullptr;
                }
            }
        }
    }
}

// The window's anchor and ring must already be in their new place, because new cells are stored
// through them.
void ZonesMapPopulateRect(ZonesData *zones, u32 level, const i32 rect[4]) {
    if (RectEmpty(rect))
        return;
    for (i32 cy = rect[1]; cy < rect[3]; ++cy) {
        for (i32 cx = rect[0]; cx < rect[2]; ++cx) {
            const i32 cell[2] = {cx, cy};
            ZonesPopulateCell(zones, level, cell);
        }
    }
    // Clusters are built after the whole rectangle is populated, so the cells of each block are
    // there. While a placement sink is set none are built.
    if (level == 0 && !zones->set.sink) {
        for (i32 by = rect[1]; by < rect[3]; by += 4) {
            for (i32 bx = rect[0]; bx < rect[2]; bx += 4) {
                Cluster *cluster = BlockCluster(&zones->map, bx, by);
                const i32 block[2] = {bx, by};
                if (cluster)
                    ZonesClusterBuild(zones, block, cluster);
            }
        }
    }
}

// Centres a level's window on a cell, clipped to the map, and touches only the cells that leave or
// enter. The centre is in cells of that level.
void ZonesMapMoveLevel(ZonesData *zones, u32 level, const i32 centre[2]) {
    Level &l = zones->map.levels[level];
    const i32 n = (i32)ZonesLevelCells(zones->map.detailFactor, level);
    i32 next[4] = {MaxI(centre[0] - n, l.mapCells[0]), MaxI(centre[1] - n, l.mapCells[1]),
                   MinI(centre[0] + n, l.mapCells[2]), MinI(centre[1] + n, l.mapCells[3])};
    // Each window wholly off the map becomes the same zero rectangle, so moving about out there
    // compares equal below and does nothing.
    if (RectEmpty(next))
        next[0] = next[1] = next[2] = next[3] = 0;
    if (!memcmp(next, l.active, sizeof(next)))
        return;
    i32 parts[4][4];
    if (RectsOverlap(next, l.active)) {
        const u32 gone = Subtract(l.active, next, parts);
        for (u32 i = 0; i < gone; ++i)
            ZonesMapClearRect(zones, level, parts[i]);
        const i32 dx = next[0] - l.active[0], dy = next[1] - l.active[1];
        // Anchor and ring shift by the same amount, so a cell that stays keeps its place in the
        // buffer and needs no copying.
        l.anchor[0] += dx;
        l.anchor[1] += dy;
        // The second modulo handles moves to the west, as % keeps the sign: ring 1, shift -3 and
        // width 8 give -2, then 6.
        l.ring[0] = ((l.ring[0] + dx) % (i32)l.width + (i32)l.width) % (i32)l.width;
        l.ring[1] = ((l.ring[1] + dy) % (i32)l.height + (i32)l.height) % (i32)l.height;
        i32 old[4];
        memcpy(old, l.active, sizeof(old));
        memcpy(l.active, next, sizeof(next));
        const u32 come = Subtract(next, old, parts);
        for (u32 i = 0; i < come; ++i)
            ZonesMapPopulateRect(zones, level, parts[i]);
    } else {
        // Nothing is shared with the old window, so it is emptied and the ring starts over at 0.
        if (!RectEmpty(l.active))
            ZonesMapClearRect(zones, level, l.active);
        l.anchor[0] = next[0];
        l.anchor[1] = next[1];
        l.ring[0] = l.ring[1] = 0;
        memcpy(l.active, next, sizeof(next));
        ZonesMapPopulateRect(zones, level, next);
    }
}

// Moves the windows after the camera, then rebuilds the visible lists if anything invalidated
// them. A change of the camera's height alone moves no window.
void ZonesUpdate(ZonesData *zones, const MathVec3 &camera, const MathVec3 &focus) {
    if (!zones)
        AssertFail("zones", __FILE__, __LINE__);
    CallTraceNote("ZonesUpdate");
    PlacementMap *map = &zones->map;
    const bool finite = std::isfinite(camera.x) && std::isfinite(camera.y) && std::isfinite(camera.z);
    if (!finite) {
        // A camera that is not a number moves nothing.
    } else if (camera.x != map->camera.x || camera.y != map->camera.y) {
        const i32 old[2] = {(i32)std::floor(map->camera.x / 96.0f), (i32)std::floor(map->camera.y / 96.0f)};
        map->camera = camera;
        map->m_propsInvalid = 1;
        const float fx = std::floor(camera.x / 96.0f), fy = std::floor(camera.y / 96.0f);
        // Converting a float beyond the range of i32 is undefined, so far values are clamped
        // first.
        const i32 next[2] = {fx < -1e9f ? -1000000000 : (fx > 1e9f ? 1000000000 : (i32)fx),
                             fy < -1e9f ? -1000000000 : (fy > 1e9f ? 1000000000 : (i32)fy)};
        if (old[0] != next[0] || old[1] != next[1]) {
            const bool near = std::abs((i64)old[0] - next[0]) <= 32 && std::abs((i64)old[1] - next[1]) <= 32;
            // The levels move from the coarsest to the finest. A jump of more than 32 cells moves
            // each of them, a shorter one only those whose centre cell changed.
            for (i32 level = ZONE_LEVEL_COUNT - 1; level >= 1; --level) {
                const i32 c[2] = {next[0] >> level, next[1] >> level};
                if (!near || (old[0] >> level) != c[0] || (old[1] >> level) != c[1])
                    ZonesMapMoveLevel(zones, (u32)level, c);
            }
            if (near) {
                // Level 0 moves by blocks of 4 cells to match its clusters. From cell 11 to 12 the
                // block changes from 2 to 3 and the centre becomes 12, while from 12 to 15 nothing
                // moves.
                if (old[0] / 4 != next[0] / 4 || old[1] / 4 != next[1] / 4) {
                    const i32 c[2] = {(next[0] / 4) * 4, (next[1] / 4) * 4};
                    ZonesMapMoveLevel(zones, 0, c);
                }
            } else {
                const i32 c[2] = {next[0] & ~3, next[1] & ~3};
                ZonesMapMoveLevel(zones, 0, c);
            }
        }
    } else if (focus.x != map->focus.x || focus.y != map->focus.y || focus.z != map->focus.z) {
        map->focus = focus;
        map->m_propsInvalid = 1;
    }
    if (!map->m_propsInvalid)
        return;
    const MathVec3 d = {map->focus.x - map->camera.x, map->focus.y - map->camera.y, map->focus.z - map->camera.z};
    map->viewDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float recip = map->viewDistance;
    // When camera and focus coincide the factor stays 0, and the direction becomes the zero
    // vector.
    if (recip > 0.0f)
        MathFastRecip(&recip);
    map->viewDirection = {d.x * recip, d.y * recip, d.z * recip};
    i32 chunk[2];
    CameraChunk(map, chunk);
    ArrayTruncate(map->visible[0], 0);
    ArrayTruncate(map->visible[1], 0);
    for (u32 level = 1; level < ZONE_LEVEL_COUNT; ++level)
        CollectVisible(map, level, chunk);
    ArrayTruncate(map->visibleClusters[0], 0);
    ArrayTruncate(map->visibleClusters[1], 0);
    CollectClusters(map, chunk);
    // Cleared after both kinds of list are complete, which is what ZonesQueueModels asserts.
    map->m_propsInvalid = 0;
}

// Pass 0 queues the normal view, any other the reflection. Models are appended to the array, and
// what it already holds stays.
void ZonesQueueModels(ZonesData *zones, u32 pass, float elapsed, float wind, u32 frameStamp,
                      CArray<HGrModel> *models) {
    if (!zones)
        AssertFail("zones", __FILE__, __LINE__);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    CallTraceNote(pass ? "ZonesQueueModels(reflection)" : "ZonesQueueModels");
    PlacementMap *map = &zones->map;
    if (map->m_propsInvalid)
        AssertFail("!m_propsInvalid", __FILE__, __LINE__);
    u32 k = frameStamp;
    for (Placement *prop : map->visible[pass ? 1 : 0]) {
        if (!(prop->mipLevel > 0))
            AssertFail("prop->mipLevel > 0", __FILE__, __LINE__);
        if (!pass) {
            const float dx = prop->position.x - map->camera.x, dy = prop->position.y - map->camera.y;
            const float radius = ZonesLevelVisibleRadius(map->detailFactor, prop->mipLevel);
            // Only the normal view drops placements by distance. The skip comes before the stamp
            // is set, so a reflection pass in the same frame can still advance such a placement.
            if (dx * dx + dy * dy >= radius * radius)
                continue;
        }
        float t = 0.0f;
        // A placement already handled in this frame gets a time step of 0, so the second pass
        // doesn't advance its animation twice.
        if (prop->frameStamp != frameStamp) {
            ++k;
            // The factors vary the step from one placement to the next. With frameStamp 8 the
            // first one has k = 9 and factor 1.01, so 0.02 becomes 0.0202.
            t = elapsed * STEP_FACTORS[k % 4];
        }
        const u32 before = models->Count();
        if (prop->model)
            ModelUpdate(prop->model, t, models, pass ? 2 : 0);
        // Only the models that ModelUpdate just appended are handed on. The pointer is formed
        // after the call because the array may have grown.
        if (!pass)
            ZonesFadeUpdate(zones, prop, elapsed, models->Count() - before, models->m_data + before);
        prop->frameStamp = frameStamp;
    }
    for (Cluster *cluster : map->visibleClusters[pass ? 1 : 0]) {
        ZonesClusterFade(map, cluster);
        if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED)
            ZonesClusterSetTextureTransform(cluster);
        // Tested after the fade has updated it, so a cluster that is fully faded out isn't queued.
        if (cluster->opacity)
            ArrayAdd(*models, cluster->model);
    }
    ZonesWindAdvance(map, elapsed, wind);
}

// Exports the placements of the whole map by using the level windows as scratch, moving them over
// it tile by tile while the sink is set. The levels from minMipLevel up are emptied first and
// restored at the end, and lower ones aren't touched.
void ZonesGetPlacements(ZonesData *zones, u32 minMipLevel, u32 skipZeroRadius, CArray<PlacementInfo> *placementArray) {
    if (!zones)
        AssertFail("zones", __FILE__, __LINE__);
    if (!(minMipLevel < ZONE_LEVEL_COUNT))
        AssertFail("minMipLevel < ZONE_LEVEL_COUNT", __FILE__, __LINE__);
    if (!placementArray)
        AssertFail("placementArray", __FILE__, __LINE__);
    PlacementMap *map = &zones->map;
    const u32 m = minMipLevel;
    ZonesSetPlacementSink(zones, placementArray, skipZeroRadius);
    i32 remembered[ZONE_LEVEL_COUNT][4];
    for (i32 level = ZONE_LEVEL_COUNT - 1; level >= (i32)m; --level) {
        memcpy(remembered[level], map->levels[level].active, sizeof(remembered[level]));
        ZonesMapClearRect(zones, (u32)level, remembered[level]);
        memset(map->levels[level].active, 0, sizeof(map->levels[level].active));
    }
    const Level &lm = map->levels[m];
    if (lm.width && lm.height) {
        // Each step is one full ring wide, so a tile just fits the buffer. With width 16 and map
        // cells 0 to 40 the tiles are 0 to 16, 16 to 32 and 32 to 40.
        for (i32 y = lm.mapCells[1]; y < lm.mapCells[3]; y += (i32)lm.height) {
            for (i32 x = lm.mapCells[0]; x < lm.mapCells[2]; x += (i32)lm.width) {
                i32 r[ZONE_LEVEL_COUNT][4];
                r[m][0] = x;
                r[m][1] = y;
                r[m][2] = MinI(x + (i32)lm.width, lm.mapCells[2]);
                r[m][3] = MinI(y + (i32)lm.height, lm.mapCells[3]);
                for (u32 level = m + 1; level < ZONE_LEVEL_COUNT; ++level) {
                    const Level &l = map->levels[level];
                    const i32 *p = r[level - 1];
                    // Halving the finer rectangle gives the coarser cells over it, with one more
                    // on the low side where the map allows. Cells 8 to 16 become 3 to 8.
                    r[level][0] = MaxI((p[0] >> 1) - 1, l.mapCells[0]);
                    r[level][1] = MaxI((p[1] >> 1) - 1, l.mapCells[1]);
                    r[level][2] = MinI((p[2] + 1) >> 1, l.mapCells[2]);
                    r[level][3] = MinI((p[3] + 1) >> 1, l.mapCells[3]);
                }
                for (i32 level = ZONE_LEVEL_COUNT - 1; level >= (i32)m; --level) {
                    Level &l = map->levels[level];
                    l.anchor[0] = r[level][0];
                    l.anchor[1] = r[level][1];
                    l.ring[0] = l.ring[1] = 0;
                    memcpy(l.active, r[level], sizeof(l.active));
                    ZonesMapPopulateRect(zones, (u32)level, r[level]);
                }
                // Each tile is emptied before the anchors move on, which returns its runs to the
                // pools for the next one.
                for (i32 level = ZONE_LEVEL_COUNT - 1; level >= (i32)m; --level)
                    ZonesMapClearRect(zones, (u32)level, r[level]);
            }
        }
    }
    // The sink must be gone before the windows are refilled, or level 0 would get no clusters.
    ZonesSetPlacementSink(zones, nullptr, 0);
    for (i32 level = ZONE_LEVEL_COUNT - 1; level >= (i32)m; --level) {
        Level &l = map->levels[level];
        l.anchor[0] = remembered[level][0];
        l.anchor[1] = remembered[level][1];
        l.ring[0] = l.ring[1] = 0;
        memcpy(l.active, remembered[level], sizeof(l.active));
        ZonesMapPopulateRect(zones, (u32)level, remembered[level]);
    }
    // The old lists point at placements that were released, so the next ZonesUpdate has to rebuild
    // them even if the camera stands still.
    map->m_propsInvalid = 1;
}
