// Chunk geometry: the vertices of a chunk being built. A normal-detail chunk
// is its 33 x 33 vertices in the canonical vertex order (trntables.h), 32
// bytes each (position, normal, one texture coordinate set), in the update
// state's shared vertex buffer; a full-detail chunk is four vertices a quad,
// 56 bytes each (position, normal, four texture coordinate sets), in a
// buffer of its own that its geoset takes over. Until the geometry is built
// for real the vertices carry positions and upward normals only
// (trngeom_standin.cpp).
#pragma once

#include "base/rtl/types.h"
#include "engine/map/terrain/trntypes.h"
#include "engine/map/terrain/trnupdate.h"

struct TerrainData;

// Fills the shared vertex buffer for the chunk; nothing when it already
// holds that chunk.
void TerrainBuildNormalGeometry(ITerrain::UpdateState *update, TerrainData *terrain, const TerrainCoord &coord);
// Makes the full vertex buffer for the chunk, freeing one still held.
void TerrainBuildFullGeometry(ITerrain::UpdateState *update, TerrainData *terrain, const TerrainCoord &coord);
// The chunk's error field, and its peak field with its height range.
void TerrainComputeErrorField(TerrainData *terrain, const TerrainCoord &coord);
void TerrainComputePeakField(TerrainData *terrain, const TerrainCoord &coord);
