// The terrain record, its life cycle and its grid accessors (see terrain.h).
#include "engine/map/terrain/terrain.h"

#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/terrain/trnsplit.h"

using namespace ITerrain;

namespace {

// Since z grows downward, -100 places a new map's ground 100 units above the zero level.
constexpr float NEW_TERRAIN_HEIGHT = -100.0f;
constexpr u32 EMPTY_AXIS_STEPS = 64;

void CheckClient(const TerrainData *terrain) {
    if (!terrain)
        AssertFail("terrainPtr", __FILE__, __LINE__);
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
}

// Steps along one axis by the size rule; false past 4096.
bool AxisSteps(float extent, u32 *steps) {
    const float q = extent / TERRAIN_XY_DIST;
    // The negated test also turns away a NaN, which fails both comparisons. The upper bound keeps
    // the conversion to unsigned in range; the exact limit is tested once the count has been
    // rounded.
    if (!(q >= 0.0f && q < (float)(2 * TERRAIN_MAX_DIMS)))
        return false;
    u32 n = MathRoundToUnsigned(q);
    // A short extent rounds to zero steps: 40 / 96 is about 0.42. It gets 64 steps, so the grid is
    // not empty.
    if (!n)
        n = EMPTY_AXIS_STEPS;
    // Rounds up to whole chunks; the mask works because the chunk size is a power of two. An
    // extent of 3168 gives 33 steps, which become 64.
    n = (n + TERRAIN_CHUNK_SIZE - 1) & ~(TERRAIN_CHUNK_SIZE - 1);
    // The limit has to follow the rounding up: 4097 steps become 4128 and are refused, while 4096
    // pass.
    if (n > TERRAIN_MAX_DIMS)
        return false;
    *steps = n;
    return true;
}

} // namespace

bool TerrainDimsFromRect(const MathRect &mapRect, TerrainDims *adjDims, MathRect *worldRect) {
    // Only the two anchor coordinates need a test here. An x1 or y0 that is not finite spoils the
    // difference passed to AxisSteps, which then refuses it.
    if (!std::isfinite(mapRect.x0) || !std::isfinite(mapRect.y1))
        return false;
    // Worked out in a local, so a failure on either axis leaves both outputs untouched. A map rect
    // of 0 to 3000 on both axes gives 32 x 32 steps and a world rect with x from 0 to 3072 and y
    // from -72 to 3000.
    TerrainDims dims;
    if (!AxisSteps(mapRect.x1 - mapRect.x0, &dims.x) || !AxisSteps(mapRect.y1 - mapRect.y0, &dims.y))
        return false;
    *adjDims = dims;
    *worldRect = {mapRect.x0, mapRect.y1 - TERRAIN_XY_DIST * (float)dims.y,
                  mapRect.x0 + TERRAIN_XY_DIST * (float)dims.x, mapRect.y1};
    return true;
}

void TerrainComputeDims(const MathRect &mapRect, TerrainDims *adjDims, MathRect *worldRect) {
    // The sign of each extent is tested first, so that a reversed rect is reported by its own
    // condition; whatever else the size rule refuses ends at the last assertion.
    if (!(mapRect.x1 - mapRect.x0 >= 0))
        AssertFail("mapRect.x1 - mapRect.x0 >= 0", __FILE__, __LINE__);
    if (!(mapRect.y1 - mapRect.y0 >= 0))
        AssertFail("mapRect.y1 - mapRect.y0 >= 0", __FILE__, __LINE__);
    if (!TerrainDimsFromRect(mapRect, adjDims, worldRect))
        AssertFail("adjDims->x <= 4096 && adjDims->y <= 4096", __FILE__, __LINE__);
}

// The record with its parts set up and no contents: what TerrainCreate and
// the import share.
TerrainData *TerrainAllocate(const TerrainDims &dims, const MathRect &worldRect, u32 mapFlags) {
    // Built in place on heap memory, which is why TerrainDestroy calls the destructor and MEM_FREE
    // instead of delete. The empty parentheses zero the plain members, debugDraw among them.
    TerrainData *terrain = new (MEM_ALLOC(sizeof(TerrainData), 0)) TerrainData();
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = dims;
    // Dims from the size rule are multiples of the chunk size, so nothing is lost in the division.
    terrain->gridSize = {dims.x / TERRAIN_CHUNK_SIZE, dims.y / TERRAIN_CHUNK_SIZE};
    terrain->mapFlags = mapFlags;
    terrain->worldRect = worldRect;
    TerrainMapInit(&terrain->mapMgr, dims);
    TerrainChunkMgrInit(&terrain->chunkMgr, dims);
    TerrainTaskMgrInit(&terrain->taskMgr);
    TerrainTexInit(terrain);
    TerrainUpdateInit(&terrain->update);
    TerrainPrefsApply(terrain);
    // Comes after TerrainTexInit and TerrainPrefsApply, so that neither can undo the setting.
    if (mapFlags & TERRAIN_MAP_ALT_MATERIALS)
        TerrainTexSetAltMaterials(terrain, 1);
    return terrain;
}

TerrainData *TerrainCreate(const MathRect &mapRect, u32 mapFlags) {
    TerrainDims dims;
    MathRect worldRect;
    TerrainComputeDims(mapRect, &dims, &worldRect);
    TerrainData *terrain = TerrainAllocate(dims, worldRect, mapFlags);
    MapMgr &map = terrain->mapMgr;
    const float height = NEW_TERRAIN_HEIGHT;
    // The interior fill leaves out the far column and row, which stay at 0.0.
    TerrainGridFillInterior(&map.heights, &height);
    const u8 tile = 0;
    TerrainGridFillInterior(&map.tileIds, &tile);
    // The ranges are derived from the heights, so this has to follow the height fill.
    TerrainMapComputeRanges(&map);
    // Tile id 0, used by the whole grid, needs an entry in both the type list and the value list;
    // with the value 0 set below, TerrainGetTileType finds a real entry.
    TerrainMapSetTileTypes(&map, 1, &tile);
    const u32 value = 0;
    TerrainMapSetTileValues(&map, 1, &value);
    const TexMgr &tex = terrain->texMgr;
    // Flat ground has its normal along z, so only the light's z component counts. Ambient 0.2 plus
    // diffuse 0.5 times 0.8 gives 0.6, stored as 153; the clamp keeps a brighter sum from
    // overflowing the byte.
    float lit = tex.m_ambient + tex.m_diffuse * tex.m_lightDir[2];
    lit = lit > 1.0f ? 1.0f : lit;
    TerrainMapShadowInit(&map);
    const u8 intensity = (u8)MathRoundToUnsigned(lit * 255.0f);
    TerrainGridFillInterior(&map.intensities, &intensity);
    const u8 black[3] = {0, 0, 0};
    TerrainTexSetColorRgb(terrain, black);
    // The null name list is never read, because the loops over the names run zero times.
    TerrainTexSetTiles(terrain, 0, nullptr);
    return terrain;
}

void TerrainDestroy(TerrainData *terrain) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    // Queued work runs while the parts it may use still exist; they are taken down only after
    // this.
    TerrainTasksFlush(terrain);
    TerrainUpdateDestroy(&terrain->update);
    TerrainTexDestroy(terrain);
    TerrainTaskMgrDestroy(&terrain->taskMgr);
    TerrainChunkMgrDestroy(&terrain->chunkMgr);
    TerrainMapDestroy(&terrain->mapMgr);
    terrain->~TerrainData();
    MEM_FREE(terrain);
    // These three take no terrain and do not touch the freed record: they give up the calling
    // thread's scratch.
    TerrainSplitPoolShutdown();
    TerrainQueryShutdown();
    TerrainLineShutdown();
}

void TerrainGetHeightRect(MapGridIterator *it, const TerrainData *terrain, const MapVertexRect &rect) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    // Vertices run from 0 to dims.x inclusive, so a terrain of 64 steps allows an x1 of up to 65.
    if (!(rect.x1 <= terrain->dims.x + 1))
        AssertFail("rect.x1 <= terrain->dims.x + 1", __FILE__, __LINE__);
    if (!(rect.y1 <= terrain->dims.y + 1))
        AssertFail("rect.y1 <= terrain->dims.y + 1", __FILE__, __LINE__);
    if (!(rect.x0 <= rect.x1))
        AssertFail("rect.x0 <= rect.x1", __FILE__, __LINE__);
    if (!(rect.y0 <= rect.y1))
        AssertFail("rect.y0 <= rect.y1", __FILE__, __LINE__);
    TerrainGridRect(it, &terrain->mapMgr.heights, rect);
}

void TerrainGetTileRect(MapGridIterator *it, const TerrainData *terrain, const MapVertexRect &rect) {
    if (!(rect.x1 <= terrain->dims.x + 1))
        AssertFail("rect.x1 <= terrain->dims.x + 1", __FILE__, __LINE__);
    if (!(rect.y1 <= terrain->dims.y + 1))
        AssertFail("rect.y1 <= terrain->dims.y + 1", __FILE__, __LINE__);
    if (!(rect.x0 <= rect.x1))
        AssertFail("rect.x0 <= rect.x1", __FILE__, __LINE__);
    if (!(rect.y0 <= rect.y1))
        AssertFail("rect.y0 <= rect.y1", __FILE__, __LINE__);
    TerrainGridRect(it, &terrain->mapMgr.tileIds, rect);
}

u32 TerrainGetTileType(const TerrainData *terrain, const TerrainCoord &vertexCoord) {
    CheckClient(terrain);
    const MapMgr &map = terrain->mapMgr;
    // The bounds are inclusive because the far column and row are vertices too.
    ASSERT(vertexCoord.x <= terrain->dims.x && vertexCoord.y <= terrain->dims.y);
    const u32 tileId = *TerrainGridAt(&map.tileIds, vertexCoord.x, vertexCoord.y);
    // The ids come with the map file: one past its list of values names no
    // value. The list of types is the texturing's own and may be longer.
    if (tileId >= map.tileValues.Count())
        return 0;
    return map.tileValues[tileId];
}

const u32 *TerrainGetTileDims(const TerrainData *terrain, u32 *count) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    // The count is that of the values themselves: a map may carry fewer
    // values than tile types, and the callers index the values by it.
    *count = terrain->mapMgr.tileValues.Count();
    // This points into the terrain's own array and is no copy, so it must not be kept once the
    // values are replaced or the terrain is destroyed.
    return terrain->mapMgr.tileValues.m_data;
}

void TerrainGetPathHeights(const TerrainData *terrain, TerrainDims *dims, CArray<float> *heights) {
    CheckClient(terrain);
    ASSERT(dims && heights);
    *dims = terrain->dims;
    // One height per step, without the far column and row: 64 x 64 steps give 4096 entries, and
    // vertex (3, 2) lands at index 2 * 64 + 3 = 131.
    ArraySetCountExact(*heights, dims->x * dims->y);
    for (u32 y = 0; y < dims->y; ++y)
        for (u32 x = 0; x < dims->x; ++x)
            (*heights)[y * dims->x + x] = TerrainMapGetHeight(&terrain->mapMgr, x, y);
}

void TerrainMapGetChunkBox(const TerrainData *terrain, const TerrainCoord &chunk, MathRect *rect, float *zMin,
                           float *zMax) {
    ASSERT(chunk.x < terrain->gridSize.x && chunk.y < terrain->gridSize.y);
    rect->x0 = terrain->worldRect.x0 + TERRAIN_CHUNK_DIST * (float)chunk.x;
    rect->x1 = rect->x0 + TERRAIN_CHUNK_DIST;
    // Chunk rows count downward from the top edge, so y is subtracted where x is added.
    rect->y1 = terrain->worldRect.y1 - TERRAIN_CHUNK_DIST * (float)chunk.y;
    rect->y0 = rect->y1 - TERRAIN_CHUNK_DIST;
    // The ranges lie row by row, one per chunk: with 4 chunks across, chunk (1, 2) is entry 9.
    const HeightRange &range = terrain->mapMgr.ranges[chunk.y * terrain->gridSize.x + chunk.x];
    *zMin = range.minimum;
    *zMax = range.maximum;
}

namespace {

// normalise((C - B) x (A - B)), normalised once more.
MathVec3 PatchNormal(const MathVec3 &a, const MathVec3 &b, const MathVec3 &c) {
    const MathVec3 u = {c.x - b.x, c.y - b.y, c.z - b.z};
    const MathVec3 v = {a.x - b.x, a.y - b.y, a.z - b.z};
    // The order of the points decides the sign: swapping a and c would turn the normal round.
    MathVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    MathVec3Normalize(&n, n);
    MathVec3Normalize(&n, n);
    return n;
}

} // namespace

u8 TerrainIntensityOf(const float heights[5], const MathVec3 &light) {
    // The points are relative to the middle vertex, which lies at the origin in x and y.
    const MathVec3 p0 = {0, -TERRAIN_XY_DIST, heights[1]};
    const MathVec3 p1 = {-TERRAIN_XY_DIST, 0, heights[2]};
    const MathVec3 p2 = {0, 0, heights[0]};
    const MathVec3 p3 = {TERRAIN_XY_DIST, 0, heights[3]};
    const MathVec3 p4 = {0, TERRAIN_XY_DIST, heights[4]};
    // Four triangles surround the vertex, and their point orders are chosen so that flat ground
    // gives (0, 0, 1) for each. Their normalised sum is the vertex normal.
    const MathVec3 n0 = PatchNormal(p0, p2, p1), n1 = PatchNormal(p0, p3, p2), n2 = PatchNormal(p1, p2, p4),
                   n3 = PatchNormal(p2, p3, p4);
    MathVec3 n = {n0.x + n1.x + n2.x + n3.x, n0.y + n1.y + n2.y + n3.y, n0.z + n1.z + n2.z + n3.z};
    MathVec3Normalize(&n, n);
    // The light has no y component, so that term is left out.
    float d = n.x * light.x + n.z * light.z;
    // Ground turned away from the sun counts as unlit, and rounding cannot push the result past 1.
    d = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
    // The fourth power brightens half-lit ground: d = 0.5 leaves r = 0.5 and gives 1 - 0.0625 =
    // 0.9375, stored as 239.
    const float r = 1.0f - d;
    const float intensity = 1.0f - r * r * r * r;
    return (u8)MathRoundToUnsigned(intensity * 255.0f);
}
