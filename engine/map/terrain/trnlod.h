// Chunk level of detail: each built chunk gets a detail level 0..3 from its
// distance to the camera (level 0 drawn at full resolution), a box map
// chosen from its corners' distance metric and its error field
// (predecimation), an index list from the leaves of its triangulation
// (modeling), and its renderer model from its pending geoset, material and
// index list (installation). While the terrain's debug switch is on, each
// chunk also draws its edges as green and blue ridges (the border display).
//
// The metric of a chunk corner grows with its distance to the camera; over
// the chunk it is interpolated per box, and a box is split while the metric
// asks for smaller boxes than its own, unless its children's error bytes
// show its ground to be smooth enough. A box whose own error is above 40 is
// always split.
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
// The scale the factor gives (its approximate reciprocal).
float TerrainGetLodScale();
// The chunk's level against the camera.
void TerrainChunkEvaluateLevel(ITerrain::Chunk *chunk, TerrainData *terrain, const MathVec3 &cameraPosition,
                               u32 *change);
// Chooses the chunk's box map; a changed map, or one whose edges touch a
// neighbour's, puts chunks on the decimate list.
void TerrainChunkPredecimate(ITerrain::Chunk *chunk, const MathVec3 &cameraPosition,
                             CArray<TerrainCoord> *decimateList);
// The metric of one chunk corner for the camera.
float TerrainChunkLodMetric(const MathVec3 &point, const MathVec3 &cameraPosition);
// Builds the chunk's new box map from scratch; *edgeMask gets the border
// bits of the boxes whose split differs from the previous map, *changed
// whether the two maps differ.
void TerrainChunkComputeBoxMap(ITerrain::Chunk *chunk, const MathVec3 &cameraPosition, u32 *edgeMask,
                               u32 *changed);
// Appends the indices of leaf box `box`'s triangles in the new box map.
void TerrainChunkEmitBoxTriangles(const ITerrain::Chunk *chunk, u32 box, u16 **cursor);
// The chunk's index list from its triangulation; a full-detail chunk draws
// its own 4096 indices and gets none.
void TerrainChunkBuildIndexList(ITerrain::Chunk *chunk);
// Puts the pending geoset, material and index list into the chunk's model.
void TerrainChunkInstallModel(ITerrain::Chunk *chunk, TerrainData *terrain);
// Builds or releases the chunk's border display model.
void TerrainChunkUpdateBorderModel(ITerrain::Chunk *chunk, TerrainData *terrain);
