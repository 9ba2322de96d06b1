// The chunk tables: the numbers that describe the inside of every terrain
// chunk, the same for all, computed once before the program's main function
// runs and read-only afterwards.
//
// Chunk-local vertex (x, y): x, y in 0..32, x to the right, y downward. A box
// of size s at origin (x, y) covers vertices x .. x + s and y .. y + s.
//
// Boxes form a quadtree over the chunk's 32 x 32 quads: box 0 is the whole
// chunk, the children of box k are 4k + 1 .. 4k + 4 (top-left, top-right,
// bottom-left, bottom-right), the parent of box a > 0 is (a - 1) >> 2.
// Levels 0 to 5 hold boxes of size 32 (box 0), 16 (1..4), 8 (5..20), 4
// (21..84), 2 (85..340) and 1 (341..1364).
//
// Triangles form a bintree over the chunk's 33 x 33 vertices: the roots 0
// and 1 split the chunk along the diagonal from (0, 32) to (32, 0); the
// children of t are 2t + 2 and 2t + 3, the parent of t >= 2 is
// (t >> 1) - 1; level L holds triangles 2^(L + 1) - 2 .. 2^(L + 2) - 3, down
// to level 10 (triangles 2046..4093, size 1). A triangle's vertices (a, b, c)
// are canonical vertex numbers: a the right-angle corner, b-c the
// hypotenuse, every triangle wound the same way.
//
// The canonical vertex order numbers the chunk's 1089 vertices: the corners
// (0, 32), (0, 0), (32, 0), (32, 32), then every vertex in the order it first
// appears as the apex of a triangle of level 1 or deeper, triangles in index
// order; a triangulation that stops at a level uses a prefix of the order.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trntypes.h"

constexpr u32 TERRAIN_BOXES = (MathRaise4(TERRAIN_CHUNK_SIZE_LOG2 + 1) - 1) / 3; // levels 0..5: 1365
constexpr u32 TERRAIN_SPLIT_BOXES = (MathRaise4(TERRAIN_CHUNK_SIZE_LOG2) - 1) / 3; // levels 0..4: 341
constexpr u32 TERRAIN_TRIANGLES = 4094;
constexpr u32 TERRAIN_TRIANGLE_LEVELS = 11;
constexpr u32 TERRAIN_CHUNK_VERTICES = (TERRAIN_CHUNK_SIZE + 1) * (TERRAIN_CHUNK_SIZE + 1);

// Border bits of a box, and the neighbours they name.
enum : u32 {
    TERRAIN_BORDER_LEFT = 0x1,
    TERRAIN_BORDER_RIGHT = 0x2,
    TERRAIN_BORDER_TOP = 0x4,
    TERRAIN_BORDER_BOTTOM = 0x8,
};

// Directions: the order of the neighbour and border entries.
enum : u32 {
    TERRAIN_DIR_LEFT = 0,
    TERRAIN_DIR_RIGHT = 1,
    TERRAIN_DIR_UP = 2,
    TERRAIN_DIR_DOWN = 3,
    TERRAIN_DIRS = 4,
};

struct TerrainBoxInfo {
    u32 size;
    u32 x, y;                      // origin
    u32 neighbour[TERRAIN_DIRS];   // the box of the same size beside it; across the chunk's edge its
                                   // number in the neighbouring chunk
    u32 border[TERRAIN_DIRS];      // 1 when the box touches that edge of the chunk
    u32 borderMask;                // TERRAIN_BORDER_*
    u32 triangleOffset;            // first bit of its triangles in the 4096-bit triangle bitmap
    u32 rootTriangle[2];           // its triangles of level 2 x box level; first the one whose apex lies
                                   // on the box's left edge
};

struct TerrainTriangleInfo {
    u32 vertex[3]; // canonical numbers: apex, then the hypotenuse
    u32 size;      // side of the smallest box holding it
    u32 base;      // the triangle across its hypotenuse; across the chunk's edge, its number in the
                   // neighbouring chunk
    u8 edge;       // 1 when a side lies on the chunk's edge
};

// The box tables, TERRAIN_BOXES entries.
const TerrainBoxInfo &TerrainBoxGet(u32 box);
// The order in which the leaf walk visits the four children of box `box`
// (below TERRAIN_SPLIT_BOXES): a closed Hilbert (Moore) curve through the
// chunk's cells that starts at (0, 15) and ends at (0, 16).
const u32 *TerrainBoxChildOrder(u32 box);
const TerrainTriangleInfo &TerrainTriangleGet(u32 triangle);
// Canonical vertex `index` (below 1089), and the canonical number of
// vertex (x, y).
TerrainCoord TerrainVertexGet(u32 index);
u32 TerrainVertexIndex(u32 x, u32 y);
