// Chunk geometry: the vertices of a chunk being built, and the two summaries
// of its heights that the level of detail and the altitude queries read.
//
// A normal-detail chunk is its 33 x 33 vertices, 32 bytes each (position,
// normal, one texture coordinate set), in the update state's shared vertex
// buffer: vertex (i, j) sits at the slot of its canonical number
// (trntables.h), so a coarse triangulation uses a prefix of the buffer. A
// full-detail chunk is four private vertices a quad, 56 bytes each
// (position, normal, the three coordinate sets of the texturing's
// high-detail blend, and the chunk-wide coordinate), in a buffer its geoset
// takes over.
//
// Normals are (dh/dx, dh/dy, -2) over two vertex steps, not normalised: the
// up direction is -z.
//
// The error field has one byte per node of the chunk's box quadtree (boxes
// 0 .. 340): how far the node's heights stand off the two triangles of its
// corners. The peak field gives each node the canonical number of its
// highest vertex (smallest z), and the height range is the chunk's largest
// and smallest z.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trntypes.h"
#include "engine/map/terrain/trnupdate.h"

struct TerrainData;

// The texture coordinate of vertex `index` (0..32) along a chunk side:
// 1/2048 .. 2047/2048.
float TerrainTexCoordGet(u32 index);
// The normal of terrain vertex (x, y), x and y at most the dims.
void TerrainComputeNormal(const TerrainData *terrain, const TerrainCoord &vertexCoord, MathVec3 *normal);
// Fills the shared vertex buffer for the chunk; nothing when it already
// holds that chunk.
void TerrainBuildNormalGeometry(ITerrain::UpdateState *update, TerrainData *terrain, const TerrainCoord &coord);
// Makes the full vertex buffer for the chunk, freeing one still held.
void TerrainBuildFullGeometry(ITerrain::UpdateState *update, TerrainData *terrain, const TerrainCoord &coord);
// The chunk's error field, and its peak field with its height range.
void TerrainComputeErrorField(TerrainData *terrain, const TerrainCoord &coord);
void TerrainComputePeakField(TerrainData *terrain, const TerrainCoord &coord);
// The canonical number of the highest vertex of quadtree node `node`.
u32 TerrainChunkPeak(const ITerrain::Chunk *chunk, u32 node);
