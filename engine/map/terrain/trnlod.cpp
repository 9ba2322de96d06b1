// Chunk level of detail: levels, box maps, index lists, model installation
// and the border display (see trnlod.h).
#include "engine/map/terrain/trnlod.h"

#include <bit>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

// The approximate reciprocal of the level-of-detail factor. Set from the
// client's thread only; map conversions never evaluate levels.
float s_lodScale = 1.0f;
// How far a chunk stays at level 0, by texture quality 0 and 1, and 2 and up.
const float LEVEL_REACH_LOW = std::bit_cast<float>(0x44BFF62Cu);  // 1535.6929
// Distances past the reach count in steps of one chunk width (TerrainChunkEvaluateLevel); compared
// after scaling by s_lodScale.
const float LEVEL_REACH_HIGH = std::bit_cast<float>(0x453FFB16u); // 3071.6929
const float METRIC_WEIGHT = std::bit_cast<float>(0x3F2AAAABu);    // 0.6666667
constexpr u32 MAX_LEVEL = 3;
constexpr float MIN_LOD_FACTOR = 0.1f;
constexpr float METRIC_DISTANCE = 5000.0f;
constexpr u32 MAX_ERROR_STEP = 6;
constexpr u32 MAX_LEAF_ERROR = 40;
// Enough for the depth-first walk over a root of size 32: popping one box and pushing four adds
// three entries at each of the sizes 32, 16, 8 and 4, so the stack peaks at 1 + 4 * 3 = 13.
constexpr u32 BOX_STACK = 16;
// 32 * 32 cells with two triangles of three corners each: 6144 indices for a chunk split down to
// single cells.
constexpr u32 MAX_INDICES = 6144;
constexpr u32 LAYER_TERRAIN = 5;
constexpr u32 BORDER_GREEN = 0x6000FF00;
constexpr u32 BORDER_BLUE = 0x600F0FFF;
constexpr u32 BORDER_MATERIAL_FLAGS = 0xC0;
constexpr float BORDER_HALF_WIDTH = 12.0f;
constexpr float BORDER_RISE = 50.0f;

// Inverse of the child numbering 4 * b + 1 .. 4 * b + 4: boxes 5..8 give 1. The root has no
// parent, and 0 would wrap, so callers pass a box below the root.
u32 LodParent(u32 box) {
    return (box - 1) >> 2;
}

// The first child stands for all four. The range test comes first, so that the smallest boxes are
// never looked up for children.
bool LodIsSplit(const BoxMap *map, u32 box) {
    return box < TERRAIN_SPLIT_BOXES && BoxMapExists(map, 4 * box + 1);
}

// Both flags set or both clear.
bool LodSameDetail(const Chunk *chunk, u32 a, u32 b) {
    return chunk->FlagTest(a) == chunk->FlagTest(b);
}

// Appends a neighbour to the decimate list once.
void LodQueueTriangulation(Chunk *chunk, CArray<TerrainCoord> *decimateList) {
    // The flag stands for membership in the list, so a chunk reached from several neighbours, or
    // from its own change as well, gets one entry.
    if (!ChunkIsBuilt(chunk) || chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
        return;
    chunk->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
    ArrayAdd(*decimateList, chunk->coord);
}

// One line of the border display: 32 ridge pieces along vertices
// `first` + k `step` of the chunk, k = 0..32.
HGrGeoset LodBorderLine(const TerrainData *terrain, const Chunk *chunk, TerrainCoord first, TerrainCoord step,
                        bool alongRow) {
    // Each piece is a small roof with its own six vertices: four lowered base corners and two
    // ridge points. Four triangles cover the two slopes; the ends and the underside stay open.
    MathVec3 vertices[32 * 6];
    u16 indices[32 * 12];
    const TerrainCoord base = {TERRAIN_CHUNK_SIZE * chunk->coord.x, TERRAIN_CHUNK_SIZE * chunk->coord.y};
    // Side A is +y for a row and -x for a column; side B the other way.
    const MathVec3 sideA = alongRow ? MathVec3{0, BORDER_HALF_WIDTH, 0} : MathVec3{-BORDER_HALF_WIDTH, 0, 0};
    for (u32 k = 0; k < 32; ++k) {
        // The last piece ends at vertex 32, one past the chunk's own 0..31, so its height is
        // sampled where the next chunk begins and the line closes the full edge.
        const u32 i0 = first.x + k * step.x, j0 = first.y + k * step.y;
        const u32 i1 = i0 + step.x, j1 = j0 + step.y;
        const float z0 = TerrainMapGetHeight(&terrain->mapMgr, base.x + i0, base.y + j0);
        const float z1 = TerrainMapGetHeight(&terrain->mapMgr, base.x + i1, base.y + j1);
        // World y falls as the row number grows, hence the minus sign. The positions are already
        // in world space.
        const MathVec3 p0 = {chunk->originX + TERRAIN_XY_DIST * (float)i0, chunk->originY - TERRAIN_XY_DIST * (float)j0,
                             z0};
        const MathVec3 p1 = {chunk->originX + TERRAIN_XY_DIST * (float)i1, chunk->originY - TERRAIN_XY_DIST * (float)j1,
                             z1};
        MathVec3 *v = vertices + 6 * k;
        v[0] = {p0.x + sideA.x, p0.y + sideA.y, z0 - BORDER_RISE};
        v[1] = {p0.x - sideA.x, p0.y - sideA.y, z0 - BORDER_RISE};
        v[2] = {p1.x - sideA.x, p1.y - sideA.y, z1 - BORDER_RISE};
        v[3] = {p1.x + sideA.x, p1.y + sideA.y, z1 - BORDER_RISE};
        v[4] = p0;
        v[5] = p1;
        // Vertices 4 and 5 are the ridge. The first two triangles make the slope of side B, the
        // last two that of side A.
        static const u16 pieces[12] = {4, 2, 1, 4, 5, 2, 4, 3, 5, 4, 0, 3};
        for (u32 n = 0; n < 12; ++n)
            indices[12 * k + n] = (u16)(6 * k + pieces[n]);
    }
    return GrGeosetCreate(32 * 6, GR_FVF_POSITION, vertices, 32 * 12, indices, 0);
}

} // namespace

void TerrainSetLodFactor(TerrainData *terrain, float factor) {
    // The lower bound keeps the reciprocal finite: a factor of 0 becomes 0.1, which gives a scale
    // near 10. The scale is stored even without a terrain, since all terrains share it.
    float scale = factor < MIN_LOD_FACTOR ? MIN_LOD_FACTOR : factor;
    MathFastRecip(&scale);
    s_lodScale = scale;
    if (!terrain)
        return;
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
    // Nothing is evaluated here; the flag leaves that to the terrain's update.
    terrain->update.flags |= TERRAIN_UPDATE_REEVALUATE;
}

float TerrainGetLodScale() {
    return s_lodScale;
}

void TerrainChunkEvaluateLevel(Chunk *chunk, TerrainData *terrain, const MathVec3 &camera, u32 *change) {
    // The origin is the corner with the smallest x and the largest y. Each axis gives the gap
    // between the camera and the chunk's span, and 0 while the camera is within it.
    const float x = chunk->originX, y = chunk->originY;
    const float dx = camera.x > x + TERRAIN_CHUNK_DIST ? camera.x - (x + TERRAIN_CHUNK_DIST)
                     : camera.x < x                    ? x - camera.x
                                                       : 0.0f;
    const float dy = camera.y > y                       ? camera.y - y
                     : camera.y < y - TERRAIN_CHUNK_DIST ? (y - TERRAIN_CHUNK_DIST) - camera.y
                                                         : 0.0f;
    // The larger axis gap is used, not the straight-line distance, and height plays no part. A
    // camera 3000 away in x and 1000 in y gives 3000 at scale 1.
    const float distance = (dx > dy ? dx : dy) * s_lodScale;
    chunk->detailDistance = distance;
    const u32 quality = terrain->texMgr.m_texQuality;
    i32 level = 0;
    if (distance != 0.0f) {
        // One level for each chunk width begun beyond the reach: within it the clamped remainder
        // is 0 and the level 0, just past it the level is 1, and 2.5 widths past it 3. Larger
        // values are cut off before the conversion to an integer.
        const float beyond = distance - (quality >= 2 ? LEVEL_REACH_HIGH : LEVEL_REACH_LOW);
        const float steps = (beyond > 0.0f ? beyond : 0.0f) / TERRAIN_CHUNK_DIST;
        level = steps > (float)MAX_LEVEL ? (i32)MAX_LEVEL : (i32)MathCeilToUnsigned(steps);
    }
    const i32 previous = chunk->level;
    chunk->level = level;
    // Read before the flags change below, because it tells whether the chunk enters or leaves
    // level 0.
    const bool wasNearest = chunk->FlagTest(CHUNK_FLAG_NEAREST);
    if (quality >= 2) {
        if (!level) {
            // Must come before FULL is set on the next line, or the request for full detail would
            // never be raised.
            if (!chunk->FlagTest(CHUNK_FLAG_FULL))
                chunk->FlagSet(CHUNK_FLAG_WANTS_FULL);
            chunk->FlagSet(CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL);
            *change = wasNearest ? TERRAIN_LEVEL_SAME : TERRAIN_LEVEL_REBUILD;
        } else {
            // Leaving level 0 drops the full-resolution form, so this answers a rebuild; a move
            // between levels 1 to 3 is only a change.
            chunk->FlagClear(CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL | CHUNK_FLAG_WANTS_FULL);
            *change = wasNearest ? TERRAIN_LEVEL_REBUILD
                      : level != previous ? TERRAIN_LEVEL_CHANGED
                                          : TERRAIN_LEVEL_SAME;
        }
        return;
    }
    if (!level) {
        // At low texture quality level 0 is NEAREST without FULL: the box map is filled, but the
        // chunk still draws through an index list, so no rebuild is ever answered here.
        chunk->FlagClear(CHUNK_FLAG_WANTS_FULL | CHUNK_FLAG_FULL);
        chunk->FlagSet(CHUNK_FLAG_NEAREST);
    } else {
        chunk->FlagClear(CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL | CHUNK_FLAG_WANTS_FULL);
    }
    *change = level != previous ? TERRAIN_LEVEL_CHANGED : TERRAIN_LEVEL_SAME;
}

// With d the distance, the result is (d^4 * 1e-13 + d) / (5000 * scale), using approximate root
// and reciprocal. At scale 1 a distance of 5000 gives about 1.01, and 20000 gives (16000 + 20000)
// / 5000 = 7.2, so the fourth power takes over far away and coarsens distant boxes faster.
float TerrainChunkLodMetric(const MathVec3 &point, const MathVec3 &camera) {
    const float dx = point.x - camera.x, dy = point.y - camera.y, dz = point.z - camera.z;
    const float s = dy * dy + dx * dx + dz * dz;
    float d = s;
    MathFastSqrt(&d);
    float reach = s_lodScale * METRIC_DISTANCE;
    MathFastRecip(&reach);
    return (float)(((double)s * (double)s * (double)1e-13f + (double)d) * (double)reach);
}

// Walks the box tree from the root and splits each box that is larger than the leaf size wanted at
// its place. It compares with boxMaps[1], so the caller must have copied the old map there first.
// The map counts as changed when its leaf count or its signature differs.
void TerrainChunkComputeBoxMap(Chunk *chunk, const MathVec3 &camera, u32 *edgeMask, u32 *changed) {
    BoxMap &next = chunk->boxMaps[0];
    const BoxMap &previous = chunk->boxMaps[1];
    const float x = chunk->originX, y = chunk->originY;
    const float *h = chunk->cornerHeights;
    // The corner heights run row by row: h[0] and h[1] lie on the upper edge, h[2] and h[3] on the
    // lower. Only these four metrics are computed; every box interpolates between them.
    const float m00 = TerrainChunkLodMetric({x, y, h[0]}, camera);
    const float m10 = TerrainChunkLodMetric({x + TERRAIN_CHUNK_DIST, y, h[1]}, camera);
    const float m11 = TerrainChunkLodMetric({x + TERRAIN_CHUNK_DIST, y - TERRAIN_CHUNK_DIST, h[3]}, camera);
    const float m01 = TerrainChunkLodMetric({x, y - TERRAIN_CHUNK_DIST, h[2]}, camera);
    BoxMapReset(&next);
    *edgeMask = 0;
    const u8 *error = chunk->m_errorField;
    // Boxes too small to split have no entry in the error field and count as error 0.
    auto errorOf = [&](u32 box) -> i32 { return box < TERRAIN_SPLIT_BOXES ? error[box] : 0; };
    u32 stack[BOX_STACK];
    u32 depth = 0;
    stack[depth++] = 0;
    while (depth) {
        const u32 b = stack[--depth];
        const TerrainBoxInfo &box = TerrainBoxGet(b);
        const u32 size = box.size;
        if (!(size >= 2))
            AssertFail("boxSize >= 2", __FILE__, __LINE__);
        // Box positions are in cells, and 0.03125 is 1/32, so fu and fv are fractions of the
        // chunk's width. The metric is taken at the box's x, y position, not at its centre.
        const float fu = (float)box.x * 0.03125f, fv = (float)box.y * 0.03125f;
        const float top = m00 + fu * (m10 - m00);
        const float bottom = m01 + fu * (m11 - m01);
        const float value = (top + fv * (bottom - top)) * METRIC_WEIGHT;
        // Negative values become 0, and the upper bound keeps 2 * n + 1 and the conversion well
        // within range.
        const u32 n = value > 0.0f ? (value < (float)0x3FFFFF ? MathFloorToUnsigned(value) : 0x3FFFFF) : 0;
        // The wanted leaf size is the largest power of two not above 2 * n + 1. A metric of 7.2
        // weighs 4.8, so n is 4 and 9 gives size 8; n = 0 gives size 1.
        u32 c = 1u << MathHighBitPos(2 * n + 1);
        if (c >= size) {
            c = size;
        } else {
            // Follows first children down to the box of size c. From the root with c = 4 that is
            // 0, 1, 5, 21. The loop below climbs the same path back, testing all four siblings at
            // each step, and ends at b at the latest.
            u32 p = b;
            for (u32 s = size; s > c; s >>= 1)
                p = 4 * p + 1;
            // Coarser while every child's error is within a few steps of
            // its parent's.
            while (c < size) {
                const u32 q = LodParent(p);
                bool smooth = true;
                for (u32 r = 4 * q + 1; r <= 4 * q + 4; ++r) {
                    // A child with a larger error than its parent stops the climb too, not just
                    // one that lies more than six steps below it.
                    const i32 step = errorOf(q) - errorOf(r);
                    smooth = smooth && step >= 0 && step <= (i32)MAX_ERROR_STEP;
                }
                if (!smooth)
                    break;
                c *= 2;
                p = q;
            }
        }
        // A box that would stay whole is still split once if its own error is high, whatever the
        // distance says.
        if (c == size && error[b] > MAX_LEAF_ERROR)
            c = size / 2;
        // Neighbours matter only where the split state differs from the old map. A box that stops
        // being split covers its former children's edges, so the old subtree needs no visit.
        const bool hadChildren = LodIsSplit(&previous, b);
        if (c < size) {
            BoxMapSplit(&next, b);
            if (!hadChildren)
                *edgeMask |= box.borderMask;
            // A box of size 2 splits into single cells, which are leaves by themselves and would
            // fail the size check above. Children are pushed in reverse so that the lowest is
            // handled first.
            if (size > 2)
                for (u32 child = 4 * b + 4; child >= 4 * b + 1; --child)
                    stack[depth++] = child;
        } else if (hadChildren) {
            *edgeMask |= box.borderMask;
        }
    }
    *changed = next.leafCount != previous.leafCount || next.signature != previous.signature;
}

// Keeps the old map, chooses the new one, then queues this chunk if it changed and those
// neighbours whose shared edge is affected. The copy must come first: the comparison and any
// queries during the change rely on it.
void TerrainChunkPredecimate(Chunk *chunk, const MathVec3 &cameraPosition, CArray<TerrainCoord> *decimateList) {
    BoxMap &next = chunk->boxMaps[0], &previous = chunk->boxMaps[1];
    BoxMapCopy(&previous, &next);
    u32 changed, edgeMask;
    if (chunk->FlagTest(CHUNK_FLAG_NEAREST)) {
        // Taken before the fill overwrites it. A map that already carries the full signature was
        // filled before, so a chunk that stays nearest queues nothing on this account.
        const u32 signature = next.signature;
        BoxMapFill(&next);
        changed = signature != 0xFFFFFFFF;
        edgeMask = changed ? 0xF : 0;
    } else {
        TerrainChunkComputeBoxMap(chunk, cameraPosition, &edgeMask, &changed);
    }
    if (chunk->m_splitsToBeSent)
        AssertFail("!m_splitsToBeSent", __FILE__, __LINE__);
    // A new geoset needs an index list of its own even when the box map is the same. The flag is
    // used up here, so this forces one triangulation.
    if (chunk->FlagTest(CHUNK_FLAG_GEOSET_CREATED)) {
        chunk->FlagClear(CHUNK_FLAG_GEOSET_CREATED);
        changed = 1;
    }
    // All four neighbours are queued here, whichever edges the box map touched.
    if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED))
        edgeMask = 0xF;
    if (changed) {
        // Queries keep using the triangulation that is still drawn.
        chunk->currentBoxMap = &previous;
        LodQueueTriangulation(chunk, decimateList);
    } else {
        // No triangulation will follow to make a new leaf chain, so the one that
        // TerrainChunkBuildIndexList reads from boxMaps[0] comes from the kept copy.
        BoxMapTakeChain(&next, &previous);
    }
    // The order gives the mask bits their meaning: 1 left, 2 right, 4 upper, 8 lower. It has to
    // agree with borderMask in the box table.
    Chunk *const neighbours[4] = {chunk->left, chunk->right, chunk->upper, chunk->lower};
    for (u32 d = 0; d < 4; ++d)
        if (edgeMask & (1u << d))
            LodQueueTriangulation(neighbours[d], decimateList);
}

// Walks the box's binary triangle tree and writes three vertex indices for each triangle that is
// not split further, advancing the caller's cursor. Triangles 0 and 1 are the two halves of the
// box, and t has the children 2 * t + 2 and 2 * t + 3.
void TerrainChunkEmitBoxTriangles(const Chunk *chunk, u32 box, u16 **cursor) {
    const BoxMap &map = chunk->boxMaps[0];
    const TerrainBoxInfo &info = TerrainBoxGet(box);
    // The vertex table is laid out for a whole chunk, and the shift by k shrinks it to the box:
    // for size 8 in a chunk of 32, k is 2 and coordinate 32 becomes 8.
    const u32 size = info.size, k = TERRAIN_CHUNK_SIZE_LOG2 - MathHighBitPos(size);
    // For size 2 this is 6: triangles 0..5 may split, and 6..13 are the finest. For size 1 it is
    // 0, so both halves are written as they are.
    const u32 splittable = 2 * size * size - 2; // triangles below this can have children
    auto exists = [&](u32 t) { return (map.triMap[(info.triangleOffset + t) >> 3] >> ((info.triangleOffset + t) & 7)) & 1; };
    u32 stack[2 * TERRAIN_TRIANGLE_LEVELS + 2];
    u32 depth = 0;
    stack[depth++] = 1;
    stack[depth++] = 0;
    while (depth) {
        const u32 t = stack[--depth];
        // The range test guards the bit lookups, which would otherwise run past this box's part of
        // the triangle map. Both children must exist for the parent to be replaced.
        if (t < splittable && exists(2 * t + 2) && exists(2 * t + 3)) {
            stack[depth++] = 2 * t + 3;
            stack[depth++] = 2 * t + 2;
            continue;
        }
        const TerrainTriangleInfo &triangle = TerrainTriangleGet(t);
        for (u32 corner = 0; corner < 3; ++corner) {
            const TerrainCoord v = TerrainVertexGet(triangle.vertex[corner]);
            *(*cursor)++ = (u16)TerrainVertexIndex(info.x + (v.x >> k), info.y + (v.y >> k));
        }
    }
}

void TerrainChunkBuildIndexList(Chunk *chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
        AssertFail("FlagTest(CHUNK_FLAG_AWAITING_MODELING)", __FILE__, __LINE__);
    // A list that no installation took yet is out of date now.
    if (chunk->pendingIndices)
        MEM_FREE(chunk->pendingIndices);
    chunk->pendingIndices = nullptr;
    chunk->FlagClear(CHUNK_FLAG_AWAITING_MODELING);
    // A full chunk draws without an index list, so only the count is set and pendingIndices stays
    // null.
    if (chunk->FlagTest(CHUNK_FLAG_FULL)) {
        chunk->indexCount = TERRAIN_FULL_VERTICES;
        return;
    }
    // One scratch buffer per thread: lists can be built on several threads at once, and its 12 KB
    // stay off the stack.
    static thread_local u16 s_indices[MAX_INDICES];
    u16 *cursor = s_indices;
    const LeafChain &chain = chunk->boxMaps[0].chain;
    const u32 inlineCount = chain.count < TERRAIN_CHAIN_INLINE ? chain.count : TERRAIN_CHAIN_INLINE;
    for (u32 i = 0; i < inlineCount; ++i)
        TerrainChunkEmitBoxTriangles(chunk, chain.inlineValues[i], &cursor);
    u32 left = chain.count - inlineCount;
    // The first leaves sit inside the chain itself, the rest in nodes linked by their index in the
    // allocator's buffer. The loop ends on the count, not on an end mark, and the last node may be
    // only partly used.
    for (u16 node = chain.head; left; ) {
        if (!(node < chain.m_allocator->m_chunkBuffer.Count()))
            AssertFail("index < m_chunkBuffer.Count()", __FILE__, __LINE__);
        const ChainNode &n = chain.m_allocator->m_chunkBuffer[node];
        const u32 take = left < TERRAIN_CHAIN_VALUES ? left : TERRAIN_CHAIN_VALUES;
        for (u32 i = 0; i < take; ++i)
            TerrainChunkEmitBoxTriangles(chunk, n.values[i], &cursor);
        left -= take;
        node = n.next;
    }
    const u32 count = (u32)(cursor - s_indices);
    ASSERT(count <= MAX_INDICES);
    u16 highest = 0;
    for (u32 i = 0; i < count; ++i)
        highest = s_indices[i] > highest ? s_indices[i] : highest;
    // At least one element is allocated, so even an empty list leaves a pointer that marks it as
    // waiting for TerrainChunkInstallModel.
    chunk->pendingIndices = (u16 *)MEM_ALLOC((count ? count : 1) * sizeof(u16), 0);
    memcpy(chunk->pendingIndices, s_indices, count * sizeof(u16));
    chunk->indexCount = count;
    // The number of vertices the list spans, from 0 to the highest index used.
    chunk->vertexCount = (u32)highest + 1;
}

void TerrainChunkInstallModel(Chunk *chunk, TerrainData *terrain) {
    bool remake = false;
    // The border display follows the terrain's heights, so new geometry discards it;
    // TerrainChunkUpdateBorderModel builds it again when it finds none.
    if (chunk->pendingGeoset) {
        if (chunk->secondModel)
            HandleRelease(chunk->secondModel);
        chunk->secondModel = nullptr;
        // A geoset of the same detail as the model is swapped in place. Otherwise it stays pending
        // until a material of its own detail is there too, and the old model is kept meanwhile.
        if (chunk->model && LodSameDetail(chunk, CHUNK_FLAG_GEOSET_FULL, CHUNK_FLAG_MODEL_FULL)) {
            if (chunk->geoset)
                HandleRelease(chunk->geoset);
            chunk->geoset = chunk->pendingGeoset;
            chunk->pendingGeoset = nullptr;
            GrModelSetSubmodelGeoset(chunk->model, 0, chunk->geoset);
        } else {
            remake = true;
        }
    }
    if (chunk->pendingMaterial) {
        if (chunk->model && LodSameDetail(chunk, CHUNK_FLAG_INDEX_FULL, CHUNK_FLAG_MODEL_FULL)) {
            if (chunk->material)
                HandleRelease(chunk->material);
            chunk->material = chunk->pendingMaterial;
            chunk->pendingMaterial = nullptr;
            GrModelSetSubmodelMaterial(chunk->model, 0, chunk->material);
        } else {
            remake = true;
        }
    }
    // Both parts must be waiting and agree in detail. A full geoset with a material that is not
    // full would make a mixed model, so nothing is replaced yet.
    if (remake && chunk->pendingGeoset && chunk->pendingMaterial &&
        LodSameDetail(chunk, CHUNK_FLAG_GEOSET_FULL, CHUNK_FLAG_INDEX_FULL)) {
        for (void *handle : {(void *)chunk->geoset, (void *)chunk->material, (void *)chunk->model})
            if (handle)
                HandleRelease(handle);
        chunk->geoset = chunk->pendingGeoset;
        chunk->material = chunk->pendingMaterial;
        chunk->pendingGeoset = nullptr;
        chunk->pendingMaterial = nullptr;
        const void *geometry = chunk->geoset;
        chunk->model = GrModelCreate(1, &geometry, &chunk->material, nullptr, nullptr);
        ASSERT(chunk->model);
        // The model gets an identity world transform through the transform stack, and the pop
        // gives the caller's transform back.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(chunk->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetLayer(chunk->model, LAYER_TERRAIN);
        // Later installations compare their parts with this flag to choose between a swap and a
        // new model.
        if (chunk->FlagTest(CHUNK_FLAG_GEOSET_FULL))
            chunk->FlagSet(CHUNK_FLAG_MODEL_FULL);
        else
            chunk->FlagClear(CHUNK_FLAG_MODEL_FULL);
    }
    // An index list waits for the geoset it belongs to.
    if (chunk->pendingIndices && (chunk->geoset || chunk->FlagTest(CHUNK_FLAG_FULL))) {
        // A full geoset has no use for a list made from boxes, so the list is freed instead of
        // installed.
        if (chunk->FlagTest(CHUNK_FLAG_FULL) || chunk->FlagTest(CHUNK_FLAG_MODEL_FULL)) {
            MEM_FREE(chunk->pendingIndices);
        } else {
            // The geoset takes over the memory, so the pointer is only cleared below and must not
            // be freed here.
            GrGeosetSetIndices(chunk->geoset, chunk->indexCount, chunk->pendingIndices, chunk->vertexCount,
                               GR_GEOSET_ADOPT_INDICES);
            chunk->triangleCount = chunk->indexCount / 3;
        }
        chunk->pendingIndices = nullptr;
    }
    // Cleared even if a part is still pending; such a part stays in its field for a later
    // installation.
    chunk->FlagClear(CHUNK_FLAG_WANTS_FULL | CHUNK_FLAG_AWAITING_INSTALL);
    if (chunk->model && terrain->texMgr.m_displayMode == 1) {
        // Stretches one texture over the whole map, each chunk showing its share, shifted back by
        // 1/64 of a chunk, half a cell. In a grid 4 chunks wide, chunk 2 starts at 0.5 - 0.0039 =
        // 0.4961.
        const float w = 1.0f / (float)terrain->gridSize.x, h = 1.0f / (float)terrain->gridSize.y;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {(float)chunk->coord.x * w - w * 0.015625f,
                                                    (float)chunk->coord.y * h - h * 0.015625f, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {w, h, 0});
        GrModelSetTextureTransform(chunk->model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

// Releases the display when it is switched off and otherwise builds it once; an existing model is
// kept until new geometry discards it.
void TerrainChunkUpdateBorderModel(Chunk *chunk, TerrainData *terrain) {
    if (!terrain->debugDraw) {
        if (chunk->secondModel)
            HandleRelease(chunk->secondModel);
        chunk->secondModel = nullptr;
        return;
    }
    if (chunk->secondModel)
        return;
    const u32 w = terrain->gridSize.x, h = terrain->gridSize.y, cx = chunk->coord.x, cy = chunk->coord.y;
    HGrGeoset geosets[4];
    HGrMaterial materials[4];
    u32 count = 0;
    HGrMaterial green = GrBuildColorMaterialEx(BORDER_GREEN, BORDER_MATERIAL_FLAGS, 0);
    HGrMaterial blue = GrBuildColorMaterialEx(BORDER_BLUE, BORDER_MATERIAL_FLAGS, 0);
    // The green submodel: the top edge and the left edge.
    geosets[count] = LodBorderLine(terrain, chunk, {0, 0}, {1, 0}, true);
    materials[count++] = green;
    geosets[count] = LodBorderLine(terrain, chunk, {0, 0}, {0, 1}, false);
    materials[count++] = green;
    // Blue lines run through the middle of the chunks one in from the map's edge, leaving out the
    // outermost chunks at both ends. In an 8 by 8 grid chunk (1, 1) gets both, which fills all
    // four slots. Writing cy + 2 == h avoids wrapping in a grid one chunk high.
    if ((cy == 1 || cy + 2 == h) && cx > 0 && cx + 1 < w) {
        geosets[count] = LodBorderLine(terrain, chunk, {0, 16}, {1, 0}, true);
        materials[count++] = blue;
    }
    if ((cx == 1 || cx + 2 == w) && cy > 0 && cy + 1 < h) {
        geosets[count] = LodBorderLine(terrain, chunk, {16, 0}, {0, 1}, false);
        materials[count++] = blue;
    }
    const void *geometries[4];
    for (u32 i = 0; i < count; ++i)
        geometries[i] = geosets[i];
    chunk->secondModel = GrModelCreate(count, geometries, materials, nullptr, nullptr);
    ASSERT(chunk->secondModel);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(chunk->secondModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Gives up the references made here once the model is built. Green serves two submodels but
    // was created once, so it is released once.
    for (u32 i = 0; i < count; ++i)
        HandleRelease(geosets[i]);
    HandleRelease(green);
    HandleRelease(blue);
}
