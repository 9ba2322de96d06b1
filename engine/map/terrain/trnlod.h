// Chunk level of detail: each built chunk gets a detail level 0..3 from its
// distance to the camera (level 0 drawn at full resolution), a box map
// chosen from its corners' distance metric and its error field
// (predecimation), an index list from the leaves of its triangulation
// (modeling), and its renderer model from its pending geoset, material and
// index list (installation). Until they are built for real, the level
// evaluation is whole and the other steps only keep the chunk's box maps and
// flags (trnlod_standin.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trnchunk.h"

struct TerrainData;

// Changes a level evaluation answers.
enum : u32 {
    TERRAIN_LEVEL_SAME = 0,
    TERRAIN_LEVEL_REBUILD = 1, // the chunk entered or left level 0 so that it must be built again
    TERRAIN_LEVEL_CHANGED = 2,
};

// The level-of-detail factor of every terrain (at least 0.1); with a terrain,
// its levels are evaluated again.
void TerrainSetLodFactor(TerrainData *terrain, float factor);
// The chunk's level against the camera.
void TerrainChunkEvaluateLevel(ITerrain::Chunk *chunk, TerrainData *terrain, const MathVec3 &cameraPosition,
                               u32 *change);
// Chooses the chunk's box map; a changed map, or one whose edges touch a
// neighbour's, puts chunks on the decimate list.
void TerrainChunkPredecimate(ITerrain::Chunk *chunk, const MathVec3 &cameraPosition,
                             CArray<TerrainCoord> *decimateList);
// The chunk's index list from its triangulation.
void TerrainChunkBuildIndexList(ITerrain::Chunk *chunk);
// Puts the pending geoset, material and index list into the chunk's model.
void TerrainChunkInstallModel(ITerrain::Chunk *chunk, TerrainData *terrain);
// Builds or releases the chunk's border display model.
void TerrainChunkUpdateBorderModel(ITerrain::Chunk *chunk, TerrainData *terrain);
