// Map visibility: once per camera move, which parts of the terrain around
// the camera can be seen at all. A conservative horizon test sweeps sight
// lines from the camera over a window of 400 x 400 terrain height blocks
// (192 x 192 world units each, 25 x 25 terrain chunks with the camera in
// chunk 12) and marks every block whose top rises above the line. Two
// answers are kept: blocks seen directly (MAP_VIS_NORMAL) and blocks seen
// by sight lines that reach down to the water plane (MAP_VIS_REFLECT, what
// the water may mirror), each as bit maps at five resolutions, cut to the
// view's footprint. The terrain, ground cover, shore and props read them
// through MapVisGetLevel.
//
// Altitudes are the map's z values, smaller being higher. Vertex column vx
// counts from the map rect's x0 (x = x0 + 96 vx), row vy down from its y1
// (y = y1 - 96 vy). Level L is a square bit map of 400 >> L blocks a side,
// each row padded to whole 32-bit words; bit x of a row is bit (x & 31) of
// word x / 32; row 0 is the window's top (largest world y). A bit of level
// L covers 2^L x 2^L blocks; at level 4 one bit is one terrain chunk.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

constexpr u32 MAP_CX = 400;
constexpr u32 MAP_CY = 400;
constexpr u32 MAP_CX_DWORDS = 13;
constexpr u32 MAP_CHUNK_SIZE = 32;
constexpr u32 BLOCKS_PER_CHUNK_X = 16;
constexpr u32 BLOCKS_PER_CHUNK_Y = 16;
constexpr u32 CAMERA_CHUNK_X = 12;
constexpr u32 CAMERA_CHUNK_Y = 12;
constexpr u32 MAP_VIS_LEVELS = 5;
constexpr u32 MAP_VIS_CACHE_DIM = 26;
constexpr float MAP_VIS_DEFAULT_OCCLUDER_OFFSET = 240.0f;
enum : u32 {
    MAP_VIS_NORMAL = 0,
    MAP_VIS_REFLECT = 1,
};

// Updates the window, the sweep and the levels for the camera at (x, y, z);
// waterZ is the water plane's z. *changed = 1 when the heights or the sweep
// were computed anew; *reflectVisible = 1 when any chunk may be mirrored.
void MapVisUpdate(float x, float y, float z, float waterZ, u32 *changed, u32 *reflectVisible);
// The first word of level `level` of kind `visType`; *term (when given) one
// past its last word.
u32 *MapVisGetLevel(u32 visType, u32 level, u32 **term);
// Forgets the cached heights and the sweep; the occluder offset back to 240
// (a new map).
void MapVisReset();
void MapVisSetOccluderOffset(float offset);
// Every bit of every level set (until the first update of a map).
void MapVisSetAllVisible();
// Switches the use of the map's visibility heights, then as MapVisReset.
void MapDebugVisReset();

// The developer view, while map preference 0 is on (MapVisUpdate rebuilds
// it after each update): a 256 x 256 RGB 5-6-5 picture of the window's
// top-left 512 x 512 vertices (one pixel per block; a vertex above the water
// plane in its tile type's colour, one below it 0x3391, no terrain 0x5555;
// blocks hidden at level 0 darkened, hidden at level 4 darkened again) laid
// on a quad over that part of the window at the water plane, and boxes from
// top to bottom of the blocks within 16 of the camera's (green seen, red
// hidden, the camera's blue, block (136, 129) cyan).
constexpr u32 DEBUG_CX = 256;
constexpr u32 DEBUG_CY = 256;
constexpr u32 MAP_VIS_DEBUG_BOX_REACH = 16;
void MapVisDebugUpdate();
// Appends the view's models (the picture's quad and the boxes) when built.
void MapVisDebugQueueModels(CArray<HGrModel> *models);
// Releases the view's models and textures (the map's destruction).
void MapVisDebugRelease();
// The picture's pixels, row by row; null before the first build.
const u16 *MapVisDebugGetImage();
// The darkening of hidden blocks: each 5-6-5 colour's (r, g, b) becomes
// ((g + 4r + 2b) >> 4, (2 (g + r + b)) >> 3, (g + 2r + 4b) >> 4).
u16 MapVisDebugDarken(u16 color);

// --- Looking inside (tests) ----------------------------------------------------
// The sweep's answer for window block (x, y), before the footprint.
bool MapVisGetSwept(u32 visType, u32 x, u32 y);
// Window block (x, y)'s top and bottom z.
void MapVisGetBlockHeights(u32 x, u32 y, float *top, float *bottom);
// The camera's window block, the window's vertex origin and the eye z of the
// last sweep.
void MapVisGetWindow(u32 *cameraX, u32 *cameraY, i32 *originX, i32 *originY, float *sweepEyeZ);
