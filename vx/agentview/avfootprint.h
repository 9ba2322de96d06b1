// Footprints: the prints characters leave on soft ground. Each print is a
// small textured quad laid on the terrain, cut along the terrain's triangle
// edges so that every piece lies flat on one triangle, and written into the
// vertex and index buffer of its terrain chunk. A chunk keeps its newest
// prints in a ring of at most FOOTPRINT_CHUNK_VERTICES vertices; at most
// FOOTPRINT_MAX_CHUNKS chunks hold prints, the least recently drawn giving
// way; only the 3 x 3 chunks round the camera are drawn.
//
// Event thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grmodel.h"

// The size of a terrain chunk and the terrain's vertex step (the cells the
// prints are cut along), in world units.
constexpr float FOOTPRINT_CHUNK_SIZE = 3072.0f;
constexpr float FOOTPRINT_CELL_SIZE = 96.0f;
constexpr u32 FOOTPRINT_CHUNK_VERTICES = 512;
constexpr u32 FOOTPRINT_MAX_CHUNKS = 256;

// Decides between the bump-mapped and the plain prints by the device, loads
// the print texture and builds the material.
void FootprintInit();
// Frees the working arrays, every chunk and the material.
void FootprintShutdown();
// A foot of scale `scale` touches the ground at `position`; the agent stands
// at `agentPosition` facing `direction` (x, y). `kind` 0..3: 0 and 1 the left
// and right prints of one look, 2 and 3 of the other (1 and 3 mirrored).
void FootprintAdd(const AgentPoint &agentPosition, const MathVec3 &position, const MathVec2 &direction, float scale,
                  u32 kind);
// Appends the models of the chunks round the camera to the draw list.
void FootprintCollectModels(CArray<HGrModel> *drawList);

// What a chunk holds, for tests and diagnostics.
struct FootprintChunkInfo {
    u32 vertexCount;
    u32 indexCount;
    u32 printCount;
    HGrDynaset dynaset;
    HGrModel model;
};
// Whether the prints are bump-mapped (the device's answer at the start).
bool FootprintIsBumpMapped();
u32 FootprintGetChunkCount();
// False when the chunk (x, y) holds no prints.
bool FootprintGetChunk(i32 chunkX, i32 chunkY, FootprintChunkInfo *out);
