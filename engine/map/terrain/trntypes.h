// The terrain's units and coordinates, shared by all its parts. The terrain
// is a regular grid of height samples one vertex step (96.0 world units)
// apart; 32 x 32 steps form a chunk (3072.0 world units). Vertex rows and
// chunk rows count down from the terrain's top edge, columns right from its
// left edge.
#pragma once

#include "base/rtl/types.h"

constexpr u32 TERRAIN_CHUNK_SIZE = 32; // vertex steps a chunk spans, each way
constexpr u32 TERRAIN_CHUNK_SIZE_LOG2 = 5;
constexpr float TERRAIN_XY_DIST = 96.0f;      // world units of a vertex step
constexpr float TERRAIN_CHUNK_DIST = 3072.0f; // world units of a chunk
constexpr u32 TERRAIN_MAX_DIMS = 4096;        // vertex steps a terrain spans at most, each way

// A size in vertex steps.
struct TerrainDims {
    u32 x, y;
};

// A vertex or chunk coordinate.
struct TerrainCoord {
    u32 x, y;
};
