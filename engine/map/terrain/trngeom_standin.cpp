// Stand-in of the chunk geometry until it is built: the vertices carry their
// positions from the height grid, upward normals and texture coordinates
// across the chunk; the error field is flat and the peak field empty, the
// height range the chunk's own (see trngeom.h).
#include "engine/map/terrain/trngeom.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

constexpr u32 SIDE = TERRAIN_CHUNK_SIZE;

// Writes a vertex: position, the upward normal, then `uvSets` pairs of
// texture coordinates.
u8 *PutVertex(u8 *out, const TerrainData *terrain, const TerrainCoord &chunk, u32 x, u32 y, u32 uvSets) {
    const float values[6] = {terrain->worldRect.x0 + TERRAIN_CHUNK_DIST * (float)chunk.x + TERRAIN_XY_DIST * (float)x,
                             terrain->worldRect.y1 - TERRAIN_CHUNK_DIST * (float)chunk.y - TERRAIN_XY_DIST * (float)y,
                             TerrainMapGetHeight(&terrain->mapMgr, SIDE * chunk.x + x, SIDE * chunk.y + y),
                             0.0f,
                             0.0f,
                             -1.0f};
    memcpy(out, values, sizeof(values));
    out += sizeof(values);
    for (u32 i = 0; i < uvSets; ++i) {
        const float uv[2] = {(float)x / SIDE, (float)y / SIDE};
        memcpy(out, uv, sizeof(uv));
        out += sizeof(uv);
    }
    return out;
}

} // namespace

void TerrainBuildNormalGeometry(UpdateState *update, TerrainData *terrain, const TerrainCoord &coord) {
    if (update->sharedBufferChunk[0] == (i32)coord.x && update->sharedBufferChunk[1] == (i32)coord.y)
        return;
    u8 *out = update->sharedVertices;
    for (u32 i = 0; i < TERRAIN_CHUNK_VERTICES; ++i) {
        const TerrainCoord v = TerrainVertexGet(i);
        out = PutVertex(out, terrain, coord, v.x, v.y, 1);
    }
    update->sharedBufferChunk[0] = (i32)coord.x;
    update->sharedBufferChunk[1] = (i32)coord.y;
}

void TerrainBuildFullGeometry(UpdateState *update, TerrainData *terrain, const TerrainCoord &coord) {
    if (update->fullVertices)
        MEM_FREE(update->fullVertices);
    update->fullVertices = (u8 *)MEM_ALLOC(TERRAIN_FULL_VERTICES * TERRAIN_FULL_VERTEX_BYTES, 0);
    u8 *out = update->fullVertices;
    // Four vertices a quad: top-left, top-right, bottom-left, bottom-right.
    for (u32 y = 0; y < SIDE; ++y)
        for (u32 x = 0; x < SIDE; ++x)
            for (u32 corner = 0; corner < 4; ++corner)
                out = PutVertex(out, terrain, coord, x + (corner & 1), y + (corner >> 1), 4);
}

void TerrainComputeErrorField(TerrainData *terrain, const TerrainCoord &coord) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, coord);
    ASSERT(chunk);
    memset(chunk->m_errorField, 0, TERRAIN_SPLIT_BOXES);
}

void TerrainComputePeakField(TerrainData *terrain, const TerrainCoord &coord) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, coord);
    ASSERT(chunk);
    memset(chunk->m_peakField, 0, TERRAIN_SPLIT_BOXES * sizeof(u16));
    const HeightRange &range = terrain->mapMgr.ranges[coord.y * terrain->gridSize.x + coord.x];
    chunk->heightRange[0] = range.maximum;
    chunk->heightRange[1] = range.minimum;
}
