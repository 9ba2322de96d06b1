// Stand-in of the segment, line and coordinate queries until they are built:
// they answer from the height grid, each vertex quad two triangles split
// along its top-right to bottom-left diagonal (see trnquery.h).
#include "engine/map/terrain/trnquery.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

// Steps of a ground search along a segment, before the crossing is refined.
constexpr u32 SEGMENT_STEPS = 256;
constexpr u32 SEGMENT_REFINES = 24;

bool OnTerrain(const TerrainData *terrain, float x, float y) {
    const MathRect &r = terrain->worldRect;
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// The ground at (x, y), clamped onto the terrain, with the slopes dz/dx and
// dz/dy of its triangle.
float Ground(const TerrainData *terrain, float x, float y, float *slopeX = nullptr, float *slopeY = nullptr) {
    const MathRect &r = terrain->worldRect;
    float fx = (x - r.x0) / TERRAIN_XY_DIST, fy = (r.y1 - y) / TERRAIN_XY_DIST;
    const float maxX = (float)terrain->dims.x, maxY = (float)terrain->dims.y;
    fx = fx > 0.0f ? (fx < maxX ? fx : maxX) : 0.0f;
    fy = fy > 0.0f ? (fy < maxY ? fy : maxY) : 0.0f;
    u32 ix = (u32)fx, iy = (u32)fy;
    ix = ix < terrain->dims.x ? ix : terrain->dims.x - 1;
    iy = iy < terrain->dims.y ? iy : terrain->dims.y - 1;
    const float u = fx - (float)ix, v = fy - (float)iy;
    const MapMgr &map = terrain->mapMgr;
    const float h00 = TerrainMapGetHeight(&map, ix, iy), h10 = TerrainMapGetHeight(&map, ix + 1, iy);
    const float h01 = TerrainMapGetHeight(&map, ix, iy + 1), h11 = TerrainMapGetHeight(&map, ix + 1, iy + 1);
    float dU, dV, z;
    if (u + v <= 1.0f) {
        dU = h10 - h00;
        dV = h01 - h00;
        z = h00 + u * dU + v * dV;
    } else {
        dU = h11 - h01;
        dV = h11 - h10;
        z = h11 - (1.0f - u) * dU - (1.0f - v) * dV;
    }
    // Rows run down the y axis.
    if (slopeX)
        *slopeX = dU / TERRAIN_XY_DIST;
    if (slopeY)
        *slopeY = -dV / TERRAIN_XY_DIST;
    return z;
}

} // namespace

void TerrainGetElementSize(MathVec2 *size, u32 element) {
    ASSERT(size);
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

void TerrainGetFullVertexRect(MathRect *rect, const TerrainData *terrain) {
    ASSERT(rect && terrain);
    *rect = {0, 0, (float)(terrain->dims.x + 1), (float)(terrain->dims.y + 1)};
}

void TerrainGetVertexRect(const TerrainData *terrain, MathRect *out) {
    ASSERT(terrain && out);
    CallTraceNote("TerrainGetVertexRect");
    *out = terrain->worldRect;
}

HGrTexture TerrainGetLightTexture(const TerrainData *terrain) {
    ASSERT(terrain);
    CallTraceNote("TerrainGetLightTexture");
    return nullptr;
}

u32 TerrainQueryLine(const TerrainData *terrain, const MathVec3 &from, const MathVec3 &to) {
    CallTraceNote("TerrainQueryLine");
    float t = 1.0f;
    return !TerrainIntersectSegmentSimple(terrain, from, to, &t);
}

u32 TerrainIntersectSegment(const TerrainData *terrain, const MathVec3 &origin, const MathVec3 &direction,
                            float *t) {
    ASSERT(terrain && t);
    // Below the ground is where z exceeds the height (z grows downwards).
    auto below = [&](float s) {
        const float x = origin.x + direction.x * s, y = origin.y + direction.y * s;
        if (!OnTerrain(terrain, x, y))
            return false;
        return origin.z + direction.z * s >= Ground(terrain, x, y);
    };
    const float end = *t;
    if (!(end > 0))
        return 0;
    float previous = 0;
    if (below(0)) {
        *t = 0;
        return 1;
    }
    for (u32 i = 1; i <= SEGMENT_STEPS; ++i) {
        const float s = end * (float)i / (float)SEGMENT_STEPS;
        if (!below(s)) {
            previous = s;
            continue;
        }
        float lo = previous, hi = s;
        for (u32 k = 0; k < SEGMENT_REFINES; ++k) {
            const float mid = 0.5f * (lo + hi);
            (below(mid) ? hi : lo) = mid;
        }
        *t = hi;
        return 1;
    }
    return 0;
}

u32 TerrainIntersectSegmentSimple(const TerrainData *terrain, const MathVec3 &from, const MathVec3 &to, float *t) {
    ASSERT(t);
    *t = 1.0f;
    return TerrainIntersectSegment(terrain, from, {to.x - from.x, to.y - from.y, to.z - from.z}, t);
}

u32 TerrainGetCoord(const TerrainData *terrain, float x, float y, u32 *column, u32 *row) {
    ASSERT(terrain && column && row);
    if (!OnTerrain(terrain, x, y))
        return 0;
    const MathRect &r = terrain->worldRect;
    *column = (u32)((x - r.x0) / TERRAIN_XY_DIST);
    *row = (u32)((r.y1 - y) / TERRAIN_XY_DIST);
    return 1;
}
