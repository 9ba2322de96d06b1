// The terrain of a map: one record, TerrainData, made when the map loads its
// Terrain chunk (map chunk kind 2) and destroyed with the map. It holds the
// terrain's size and world rectangle, the vertex grids that describe the
// ground (trnmap.h), the chunks built around the camera (trnchunk.h), the
// task queues through which all slow work runs (trntask.h), the texture
// manager (trntex.h) and the per-frame update state (trnupdate.h).
//
// The world rect: x0 is the map's x0 and y1 the map's y1; x1 = x0 + 96.0
// dims.x and y0 = y1 - 96.0 dims.y, so the terrain is anchored at the map's
// left and top edges. Vertex row r lies at y1 - 96.0 r, column c at
// x0 + 96.0 c; z is the height and grows downward.
//
// The Terrain chunk, stripped (as delivered) and bloated (as the client
// writes and loads it), is a header {u32 0x87821134, u32 version 17} and
// tagged sub-chunks: tag 0 dimensions and lighting, 1 heights, 2 the tile id
// of every vertex, 4 the tile types, 5 the tile values, 3 the two-bit grid,
// 9 the light intensities (bloated only), 7 the chunk shadow records, an
// optional second 3 with the shiny-ground values, 255 the end. Stripped
// sub-chunks are a tag byte and a body whose length follows from its
// content; bloated ones a tag byte, a u32 size and the body. Per-vertex
// grids are stored chunk-major.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/mapgrid.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trntask.h"
#include "engine/map/terrain/trntex.h"
#include "engine/map/terrain/trnupdate.h"

constexpr i32 TERRAIN_TYPE_CLIENT = 0;
constexpr u32 TERRAIN_MAGIC = 0x87821134;
constexpr u32 TERRAIN_VERSION = 17;

// Map flags the terrain reads.
enum : u32 {
    TERRAIN_MAP_CLAMP_GROUND = 0x1,  // ground below the zero level counts as at it
    TERRAIN_MAP_SHINY_TEXTURE = 0x8, // the dependency list begins with the shiny-ground texture
    TERRAIN_MAP_ALT_MATERIALS = 0x20,
};

struct TerrainData {
    i32 type; // TERRAIN_TYPE_CLIENT
    TerrainDims dims;
    TerrainDims gridSize; // chunks across and down
    u32 mapFlags;
    MathRect worldRect;
    ITerrain::MapMgr mapMgr;
    ITerrain::ChunkMgr chunkMgr;
    ITerrain::TaskMgr taskMgr;
    ITerrain::TexMgr texMgr;
    ITerrain::UpdateState update;
    u32 debugDraw; // flipped by TerrainDebugToggle
};

// What the map's conversion hands TerrainBloat; the bloat fills the rest.
struct TerrainBloatContext {
    MathRect mapRect;
    TerrainDims dims;
    float sunAngle;
    u32 heightsOffset; // where the bloated heights begin in the output
};

// The size rule: the steps across each axis of the map rect, rounded to the
// nearest integer, 0 made 64 and any other value not a multiple of 32
// rounded up to one; and the world rect anchored at the map's left and top
// edges. False, with nothing stored, for a rect that is not finite, has a
// negative extent or comes to more than 4096 steps on an axis.
bool TerrainDimsFromRect(const MathRect &mapRect, TerrainDims *adjDims, MathRect *worldRect);
// The same, asserting that the rect is a map's.
void TerrainComputeDims(const MathRect &mapRect, TerrainDims *adjDims, MathRect *worldRect);

// The terrain of an empty map of that world rect: heights -100.0 (0.0 on the
// far column and row), tile id 0 everywhere, one tile, full intensity, empty
// shadows.
TerrainData *TerrainCreate(const MathRect &mapRect, u32 mapFlags);
// The terrain of a bloated Terrain chunk, or null (logged "Terrain: Failed
// to import data."). `deps` is the chunk's dependency list: strings ending
// with 0, the list ending with an empty string.
TerrainData *TerrainLoad(const MathRect &mapRect, u32 mapFlags, u32 bloatDataLength, const void *bloatData,
                         const char16_t *deps, MsProgress *progress);
// The body of TerrainLoad; null (the partly built terrain destroyed) on
// failure.
TerrainData *TerrainImport(const MathRect &mapRect, u32 flags, u32 dataLength, const void *data,
                           const char16_t *deps, MsProgress *progress);
// Converts a stripped Terrain chunk to the bloated form, appended to
// `buffer`; false when the chunk is short, out of order or out of range
// (what was appended stays).
bool TerrainBloat(TerrainBloatContext *context, u32 stripDataLength, const void *stripData, MsProgress *progress,
                  CArray<u8> *buffer);
// The record with its parts set up and no contents, as TerrainCreate and the
// import begin.
TerrainData *TerrainAllocate(const TerrainDims &dims, const MathRect &worldRect, u32 mapFlags);
// Runs what is queued, then frees everything, and the calling thread's
// terrain scratch that no other of its terrains holds.
void TerrainDestroy(TerrainData *terrain);

// Iterators over the height grid (f32) and the tile-id grid (u8) of a
// vertex rect, which may reach dims + 1 on both axes.
void TerrainGetHeightRect(MapGridIterator *it, const TerrainData *terrain, const MapVertexRect &rect);
void TerrainGetTileRect(MapGridIterator *it, const TerrainData *terrain, const MapVertexRect &rect);
// The tile value of the tile id at the vertex (0 for an id past the values).
u32 TerrainGetTileType(const TerrainData *terrain, const TerrainCoord &vertexCoord);
// The tile values, their own count in *count (which may be smaller than
// the count of tile types).
const u32 *TerrainGetTileDims(const TerrainData *terrain, u32 *count);
// The heights of vertices x < dims.x, y < dims.y, row by row, into
// `heights`; the dims into *dims.
void TerrainGetPathHeights(const TerrainData *terrain, TerrainDims *dims, CArray<float> *heights);
// The world rect and height range of a chunk.
void TerrainMapGetChunkBox(const TerrainData *terrain, const TerrainCoord &chunk, MathRect *rect, float *zMin,
                           float *zMax);

// Light intensity of the vertex in the middle of five heights (the vertex,
// above, left, right, below; a neighbour off the grid gives the middle's
// height), for the sun at elevation `light` = (cos a, 0, sin a).
u8 TerrainIntensityOf(const float heights[5], const MathVec3 &light);
