// Stand-in of the chunk level of detail until it is built: the level
// evaluation is whole; predecimation keeps the root box alone (every box at
// level 0) and marks the chunk for triangulation when its map changed;
// modeling counts two triangles a leaf; installation only clears the flags
// (see trnlod.h).
#include "engine/map/terrain/trnlod.h"

#include <bit>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

// The approximate reciprocal of the level-of-detail factor.
float s_lodScale = 1.0f;
// How far a chunk stays at level 0, by texture quality 0 and 1, and 2 and up.
const float LEVEL_REACH_LOW = std::bit_cast<float>(0x44BFF62Cu);  // 1535.6929
const float LEVEL_REACH_HIGH = std::bit_cast<float>(0x453FFB16u); // 3071.6929
constexpr u32 MAX_LEVEL = 3;

} // namespace

// trnlod.cpp defines the same external function, so a program can link only one of the two. This
// file keeps its own scale, which TerrainChunkEvaluateLevel below reads.
void TerrainSetLodFactor(TerrainData *terrain, float factor) {
    float scale = factor < 0.1f ? 0.1f : factor;
    MathFastRecip(&scale);
    s_lodScale = scale;
    if (!terrain)
        return;
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
    terrain->update.flags |= TERRAIN_UPDATE_REEVALUATE;
}

void TerrainChunkEvaluateLevel(Chunk *chunk, TerrainData *terrain, const MathVec3 &camera, u32 *change) {
    const float x = chunk->originX, y = chunk->originY;
    // Gap to the chunk's span on each axis: x grows away from the origin, y falls. A camera above
    // the chunk gets 0 on both axes and so level 0, whatever its height.
    const float dx = camera.x > x + TERRAIN_CHUNK_DIST ? camera.x - (x + TERRAIN_CHUNK_DIST)
                     : camera.x < x                    ? x - camera.x
                                                       : 0.0f;
    const float dy = camera.y > y                       ? camera.y - y
                     : camera.y < y - TERRAIN_CHUNK_DIST ? (y - TERRAIN_CHUNK_DIST) - camera.y
                                                         : 0.0f;
    const float distance = (dx > dy ? dx : dy) * s_lodScale;
    chunk->detailDistance = distance;
    const u32 quality = terrain->texMgr.m_texQuality;
    i32 level = 0;
    if (distance != 0.0f) {
        const float beyond = distance - (quality >= 2 ? LEVEL_REACH_HIGH : LEVEL_REACH_LOW);
        const float steps = (beyond > 0.0f ? beyond : 0.0f) / TERRAIN_CHUNK_DIST;
        // The first bound keeps large distances out of the conversion, and the second holds the
        // rounded result to level 3. A chunk 1.2 widths past the reach gets level 2.
        const u32 n = steps > (float)MAX_LEVEL ? MAX_LEVEL : MathCeilToUnsigned(steps);
        level = (i32)(n > MAX_LEVEL ? MAX_LEVEL : n);
    }
    const i32 previous = chunk->level;
    chunk->level = level;
    // Must be read before the flags below change, as it alone separates entering level 0 from
    // staying there.
    const bool wasNearest = chunk->FlagTest(CHUNK_FLAG_NEAREST);
    if (quality >= 2) {
        if (!level) {
            // Tested before FULL is set, so the request is raised only on the way into full
            // detail.
            if (!chunk->FlagTest(CHUNK_FLAG_FULL))
                chunk->FlagSet(CHUNK_FLAG_WANTS_FULL);
            chunk->FlagSet(CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL);
            *change = wasNearest ? TERRAIN_LEVEL_SAME : TERRAIN_LEVEL_REBUILD;
        } else {
            chunk->FlagClear(CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL | CHUNK_FLAG_WANTS_FULL);
            *change = wasNearest ? TERRAIN_LEVEL_REBUILD
                      : level != previous ? TERRAIN_LEVEL_CHANGED
                                          : TERRAIN_LEVEL_SAME;
        }
        return;
    }
    // Without high texture quality a chunk is never FULL, so crossing level 0 is reported as a
    // change and not as a rebuild.
    if (!level) {
        chunk->FlagClear(CHUNK_FLAG_WANTS_FULL | CHUNK_FLAG_FULL);
        chunk->FlagSet(CHUNK_FLAG_NEAREST);
    } else {
        chunk->FlagClear(CHUNK_FLAG_NEAREST | CHUNK_FLAG_FULL | CHUNK_FLAG_WANTS_FULL);
    }
    *change = level != previous ? TERRAIN_LEVEL_CHANGED : TERRAIN_LEVEL_SAME;
}

void TerrainChunkPredecimate(Chunk *chunk, const MathVec3 &cameraPosition, CArray<TerrainCoord> *decimateList) {
    (void)cameraPosition;
    BoxMap &next = chunk->boxMaps[0], &previous = chunk->boxMaps[1];
    // The old map is copied before the new one is chosen, so the comparison below has something to
    // compare with and queries have a map to keep using.
    BoxMapCopy(&previous, &next);
    if (chunk->FlagTest(CHUNK_FLAG_NEAREST))
        BoxMapFill(&next);
    else
        BoxMapReset(&next);
    // Only two maps can result, the filled one and the reset one, so after the first pass this
    // differs just when the chunk enters or leaves NEAREST.
    bool changed = next.leafCount != previous.leafCount || next.signature != previous.signature;
    if (chunk->m_splitsToBeSent)
        AssertFail("!m_splitsToBeSent", __FILE__, __LINE__);
    if (chunk->FlagTest(CHUNK_FLAG_GEOSET_CREATED)) {
        chunk->FlagClear(CHUNK_FLAG_GEOSET_CREATED);
        changed = true;
    }
    // A chunk without a triangulation is queued even if its map stayed the same. No edge mask is
    // worked out here, so neighbours are never queued.
    if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED))
        changed = true;
    // Leaving here keeps currentBoxMap as it was.
    if (!changed)
        return;
    chunk->currentBoxMap = &previous;
    // The flag keeps the chunk from being listed twice while an earlier entry is still waiting.
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
        ArrayAdd(*decimateList, chunk->coord);
    }
}

// A chunk that is not waiting for modeling is left alone, so the call does no harm on any chunk.
void TerrainChunkBuildIndexList(Chunk *chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
        return;
    chunk->FlagClear(CHUNK_FLAG_AWAITING_MODELING);
    // Two triangles of three corners for each leaf: the root alone gives 6, and 16 leaves give 96.
    // Only the count is set; no index memory is made.
    chunk->indexCount = chunk->FlagTest(CHUNK_FLAG_FULL) ? TERRAIN_FULL_VERTICES : 6 * chunk->boxMaps[0].leafCount;
}

void TerrainChunkInstallModel(Chunk *chunk, TerrainData *terrain) {
    (void)terrain;
    // Pending parts are neither installed nor released here.
    chunk->FlagClear(CHUNK_FLAG_WANTS_FULL | CHUNK_FLAG_AWAITING_INSTALL);
}

void TerrainChunkUpdateBorderModel(Chunk *chunk, TerrainData *terrain) {
    // Only releases: switching the display on builds nothing, and clearing the pointer prevents a
    // second release.
    if (!terrain->debugDraw && chunk->secondModel) {
        HandleRelease(chunk->secondModel);
        chunk->secondModel = nullptr;
    }
}
