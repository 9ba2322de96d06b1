// Terrain coordinate queries: between world positions and the vertex grid,
// and whether the light map under a point is fully dark.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/terrain.h"

namespace {

// Converts world points and rects into vertex coordinates, and samples a chunk's light texture
// under a point. World y grows upward while rows are counted down from worldRect.y1, so the top of
// a world rect becomes the first row. The queries are independent of each other and work from the
// terrain's rect and dimensions. A place off the terrain gives 0, though TerrainGetCoord still
// accepts points up to half a step outside the edge.
constexpr float COORD_HALF_STEP = 48.0f;
constexpr float COORD_CHUNK_RECIP = 0.00032552084f; // 1 / 3072
// Beyond this many steps a world value is no place on any terrain, and the
// rounding helpers take no more.
constexpr float COORD_MAX_STEPS = 1048576.0f;

bool CoordInRange(float steps) {
    return std::isfinite(steps) && std::fabs(steps) < COORD_MAX_STEPS;
}

// The alignment must be a power of two for the mask to work. With 32, 33 becomes 64 and 64 stays
// 64.
u32 CoordRoundUp(u32 value, u32 alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

void TerrainGetElementSize(MathVec2 *size, u32 element) {
    ASSERT(size);
    // An element other than 0 or 1 asserts and leaves *size unwritten.
    switch (element) {
    case 0:
        *size = {TERRAIN_CHUNK_DIST, TERRAIN_CHUNK_DIST};
        break;
    case 1:
        *size = {TERRAIN_XY_DIST, TERRAIN_XY_DIST};
        break;
    default:
        ASSERT_NO_VALID_CASE(element);
    }
}

// The ends are exclusive and a side of n steps has n + 1 vertices, so dims of 64 give 0 to 65.
void TerrainGetFullVertexRect(MathRect *rect, const TerrainData *terrain) {
    ASSERT(rect && terrain);
    *rect = {0, 0, (float)(terrain->dims.x + 1), (float)(terrain->dims.y + 1)};
}

u32 TerrainGetCoord(const TerrainData *terrain, const MathVec2 &point, TerrainCoord *coord) {
    if (!coord)
        AssertFail("coord", __FILE__, __LINE__);
    ASSERT(terrain);
    const float dx = point.x - terrain->worldRect.x0, dy = terrain->worldRect.y1 - point.y;
    const float w = (float)(TERRAIN_CHUNK_SIZE * terrain->gridSize.x);
    const float h = (float)(TERRAIN_CHUNK_SIZE * terrain->gridSize.y);
    // The slack matches the rounding below: a point 40 units left of the terrain still belongs to
    // column 0. Written as a negated test, it also turns away NaN, which fails each comparison.
    if (!(dx >= -COORD_HALF_STEP && dy >= -COORD_HALF_STEP && dx < TERRAIN_XY_DIST * w + COORD_HALF_STEP &&
          dy < TERRAIN_XY_DIST * h + COORD_HALF_STEP))
        return 0;
    coord->x = (u32)MathRoundToInt(dx / TERRAIN_XY_DIST);
    coord->y = (u32)MathRoundToInt(dy / TERRAIN_XY_DIST);
    return 1;
}

u32 TerrainGetVertexRect(const TerrainData *terrain, const MathRect &worldRect, u32 alignment,
                         TerrainRect *vertexRect, TerrainCoord *origin, TerrainDims *size) {
    CallTraceNote("TerrainGetVertexRect");
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    if (!vertexRect)
        AssertFail("vertexRect", __FILE__, __LINE__);
    if (!(worldRect.x1 >= worldRect.x0))
        AssertFail("worldRect.x1 >= worldRect.x0", __FILE__, __LINE__);
    if (!(worldRect.y1 >= worldRect.y0))
        AssertFail("worldRect.y1 >= worldRect.y0", __FILE__, __LINE__);
    // The masks in the alignment step need a single set bit.
    if (!(MathBitCount(alignment) == 1))
        AssertFail("MathBitCount(alignment) == 1", __FILE__, __LINE__);
    *vertexRect = {0, 0, 0, 0};
    const float hw = (worldRect.x1 - worldRect.x0) * 0.5f, hh = (worldRect.y1 - worldRect.y0) * 0.5f;
    const float sx = (worldRect.x0 + hw) / TERRAIN_XY_DIST, sy = (worldRect.y0 + hh) / TERRAIN_XY_DIST;
    // A rect far beyond any terrain covers none of it.
    if (!CoordInRange(sx) || !CoordInRange(sy) || !CoordInRange(hw / TERRAIN_XY_DIST) || !CoordInRange(hh / TERRAIN_XY_DIST))
        return 0;
    // The centre snaps to the nearest vertex and the rect keeps its width around it. With steps of
    // 96, x from 100 to 300 has its centre at 200, which snaps to 192, so the rect becomes 92 to
    // 292.
    const float cx = (float)MathRoundToInt(sx) * TERRAIN_XY_DIST, cy = (float)MathRoundToInt(sy) * TERRAIN_XY_DIST;
    float left = cx - hw, right = cx + hw, bottom = cy - hh, top = cy + hh;
    // Taken before clamping, so it counts vertices as if the terrain had no edge: 92 to 292 rounds
    // to columns 1 to 3, a size of 3.
    if (size)
        *size = {(u32)(MathRoundToInt(right / TERRAIN_XY_DIST) - MathRoundToInt(left / TERRAIN_XY_DIST) + 1),
                 (u32)(MathRoundToInt(top / TERRAIN_XY_DIST) - MathRoundToInt(bottom / TERRAIN_XY_DIST) + 1)};
    const MathRect &w = terrain->worldRect;
    left = left > w.x0 ? left : w.x0;
    right = right < w.x1 ? right : w.x1;
    bottom = bottom > w.y0 ? bottom : w.y0;
    top = top < w.y1 ? top : w.y1;
    // The snapped centre as a vertex, held at 0 beyond the left or top edge but not limited at the
    // far edges. Origin and size are filled in even when the rect then proves to be off the
    // terrain.
    if (origin) {
        const float ox = (cx - w.x0) / TERRAIN_XY_DIST, oy = (w.y1 - cy) / TERRAIN_XY_DIST;
        *origin = {ox >= -0.5f ? MathRoundToUnsigned(ox) : 0, oy >= -0.5f ? MathRoundToUnsigned(oy) : 0};
    }
    // Clamped to the terrain, a rect off it has its ends crossed: empty.
    if (!(left <= right && bottom <= top))
        return 0;
    // Row y0 comes from the world top and y1 from the bottom; the + 1 makes the ends exclusive.
    TerrainRect r = {MathRoundToUnsigned((left - w.x0) / TERRAIN_XY_DIST),
                     MathRoundToUnsigned((w.y1 - top) / TERRAIN_XY_DIST),
                     MathRoundToUnsigned((right - w.x0) / TERRAIN_XY_DIST) + 1,
                     MathRoundToUnsigned((w.y1 - bottom) / TERRAIN_XY_DIST) + 1};
    // The rect grows outward, so 5 to 40 aligned to 32 becomes 0 to 64, and is then cut at dims.
    // Unaligned ends are not cut and can reach dims + 1, taking in the vertices on the far edge.
    if (alignment > 1) {
        r.x0 &= ~(alignment - 1);
        r.y0 &= ~(alignment - 1);
        r.x1 = CoordRoundUp(r.x1, alignment);
        r.y1 = CoordRoundUp(r.y1, alignment);
        r.x1 = r.x1 < terrain->dims.x ? r.x1 : terrain->dims.x;
        r.y1 = r.y1 < terrain->dims.y ? r.y1 : terrain->dims.y;
    }
    *vertexRect = r;
    // The cut can empty an aligned rect: with dims of 64, a rect holding just column 64 ends up as
    // 64 to 64.
    return r.x1 > r.x0 && r.y1 > r.y0;
}

u32 TerrainIsPointDark(TerrainData *terrain, const MathVec2 &point) {
    ASSERT(terrain);
    const MathRect &w = terrain->worldRect;
    if (!(point.x >= w.x0 && point.x < w.x1 && point.y >= w.y0 && point.y < w.y1))
        return 0;
    const float u = (point.x - w.x0) * COORD_CHUNK_RECIP, v = (w.y1 - point.y) * COORD_CHUNK_RECIP;
    const float fu = std::floor(u), fv = std::floor(v);
    u32 cu = (u32)fu, cv = (u32)fv;
    // A point on the bottom edge passes the test above and gives v equal to the row count, one
    // past the last row.
    cu = cu < terrain->gridSize.x ? cu : terrain->gridSize.x - 1;
    cv = cv < terrain->gridSize.y ? cv : terrain->gridSize.y - 1;
    u32 level = 0;
    HGrTexture light = TerrainGetLightTexture(terrain, {TERRAIN_CHUNK_SIZE * cu, TERRAIN_CHUNK_SIZE * cv}, &level);
    // A chunk without a light texture counts as not dark.
    if (!light)
        return 0;
    const MathVec2 uv = {u - fu, v - fv};
    // Level 0 passes 2, level 1 passes 1 and higher levels pass 0.
    const u8 alpha = GrTextureSampleAlpha(light, uv, level <= 1 ? 2 - level : 0);
    // The handle has to be released here, after the sample has been taken from it.
    HandleRelease(light);
    // Just the full value counts, so an alpha of 254 is not dark.
    return alpha == 255;
}
