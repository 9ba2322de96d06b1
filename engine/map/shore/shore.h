// The shore: the band of animated foam drawn where water meets land. A map
// carries it as map chunk kind 16 ("Shore"): shore chains, each a polyline
// of world points with a height, an opacity, a wave rate and a foam
// texture. The shore map divides the map into cells of one terrain chunk
// (3072.0 units) and keeps the cells of a window around the camera built:
// per cell one foam strip geoset per chain that crosses it, a material per
// strip and two renderer models sharing them, the two wave layers that run
// half a wave apart. Every frame the map moves the window with the camera,
// advances the waves, sets the foam colour from the scene's light and
// queues the visible cells' models.
//
// The Shore chunk body (bloated stage, as loaded): u32 magic 0x53484F52,
// u32 version 3, u32 chain count, the chain records, then the map chunk
// end tag (u8 255, u32 size within the body). A chain record: u32 flags
// (bit 0 loop), f32 height (the foam line lies at z = height - 1), f32
// opacity (0..1), f32 wave rate (waves per second, 0 still), u32 point count
// n (at least one), n x {f32 x, f32 y}, u32 index of the foam texture in the
// chunk's dependency list.
//
// Cells count from the map's left edge and its bottom edge: cell (i, j)
// covers x0 + 3072 i .. x0 + 3072 (i + 1) and y0 + 3072 j .. y0 + 3072
// (j + 1). Everything runs on the thread that runs the map.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

constexpr u32 SHORE_MAGIC = 0x53484F52;
constexpr u32 SHORE_VERSION = 3;
constexpr float SHORE_CELL_SIZE = 3072.0f;
constexpr u32 SHORE_GRID_DIM = 11;   // cells of storage each way
constexpr u32 SHORE_WINDOW_REACH = 5; // cells of the window on each side of the camera's
constexpr u32 SHORE_VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr u32 SHORE_DEFAULT_TEXTURE_SIZE = 128;

enum : u32 {
    SHORE_CHAIN_LOOP = 0x1, // chain record flag: the last point joins the first
};

// Material flags of the shore map.
enum : u32 {
    SHORE_MATERIAL_UNTRIED = 0x1,   // the two-stage material has not been offered to the device
    SHORE_MATERIAL_ACCEPTED = 0x2,  // the device draws it
};

// One foam strip vertex.
struct ShoreVertex {
    float x, y, z;
    u32 color; // alpha in the top byte, then red, green, blue
    float u, v;
};
static_assert(sizeof(ShoreVertex) == 24, "foam strip vertices are 24 bytes");

struct ShoreChain {
    float m_waveRate;
    MathRect m_bounds;
    float m_height;
    u32 m_loop;
    float m_opacity;
    u32 m_textureSize[2]; // 0 until first asked for
    char16_t *m_texture;  // owned
    CArray<MathVec2> m_points;

    u32 GetPointCount() const { return m_points.Count(); }
};

struct ShoreCell {
    u32 subModelCount;
    float *periods; // one wave period per sub-model (owned)
    HGrModel layerA;
    HGrModel layerB;
};

// A rect of cells with exclusive ends.
struct ShoreCellRect {
    u32 x0, y0, x1, y1;
};

struct ShoreMap {
    MathVec3 camera;
    CArray<ShoreChain *> chainList{64}; // scratch of the cell being built
    ShoreCellRect window;
    u32 lowerBounds[2];
    u32 upperBounds[2]; // the map's size in cells
    CArrayExact<ShoreCell> m_grid;
    u32 m_gridDims[2];
    u32 origin[2]; // the cell held at storage offset (0, 0)
    double time;
    MathVec3 lightDirection;
    u8 color[3]; // in the channel order of the light colours
    MathRect mapRect;
    u32 materialFlags;
    CArray<HGrModel> queued{64};
};

struct ShoreData {
    CArray<ShoreChain *> chains{64};
    ShoreMap map;
};

// --- Data and chunk ------------------------------------------------------------------------

// A shore without chains over the map rect.
ShoreData *ShoreCreate(const MathRect &mapRect);
// The shore of a bloated Shore chunk, or null when the chunk is short, has
// another magic or version, an opacity outside 0..1, a chain without points,
// a texture index beyond the dependency list or no end tag (logged). `deps`
// is the dependency list: names each ending with 0, the list ending with an
// empty name.
ShoreData *ShoreLoad(const MathRect &mapRect, u32 bloatDataLength, const void *bloatData, const char16_t *deps);
// Frees the cells' models, the chains and the shore; null is ignored.
void ShoreDestroy(ShoreData *shore);
// Sets up a chain with a copy of the points (count > 0) and their bounds;
// no texture yet.
void ShoreChainInit(ShoreChain *chain, u32 count, const MathVec2 *points, float height, u32 loop, float opacity,
                    float rate);
// Frees the chain's name and points (not the record).
void ShoreChainFree(ShoreChain *chain);
// Stores a copy of the texture name and forgets the texture size.
void ShoreChainSetTexture(ShoreChain *chain, const char16_t *name);
// The texture's width and height in texels, read from the file on first
// request; 128 x 128 (logged) when the file gives none.
void ShoreChainGetTextureSize(ShoreChain *chain, u32 size[2]);
// Appends a chain with points; the shore owns it from then on.
void ShoreAddChain(ShoreData *shore, ShoreChain *chain);
// Appends to `out` every chain whose bounds overlap the rect (touching
// edges do not count).
void ShoreQueryChains(const ShoreData *shore, const MathRect &rect, CArray<ShoreChain *> *out);

// --- Cells and strips ----------------------------------------------------------------------

// Sets up the shore map: no cells built, the camera outside the map, white
// foam, the two-stage material untried.
void ShoreMapInit(ShoreMap *map, const MathRect &mapRect);
// Releases every stored cell.
void ShoreMapFree(ShoreMap *map);
// Clamps the position into the map; when its cell changes, moves the window
// of built cells to it.
void ShoreMapMoveCamera(ShoreData *shore, const MathVec3 &position);
// Moves the window to be centred on the cell: releases the cells that leave
// it and builds those that enter it.
void ShoreMapMoveWindow(ShoreData *shore, const u32 cell[2]);
void ShoreMapBuildRect(ShoreData *shore, const ShoreCellRect &rect);
void ShoreMapReleaseRect(ShoreMap *map, const ShoreCellRect &rect);
// The stored cell of a window cell.
ShoreCell *ShoreMapGetCell(ShoreMap *map, u32 x, u32 y);
// Builds the strips, materials and models of one cell from the chains.
void ShoreCellBuild(ShoreCell *cell, ShoreMap *map, const MathRect &cellWorldRect, const CArray<ShoreChain *> &chains);
void ShoreCellRelease(ShoreCell *cell);
// The foam strip of a chain within a cell: the quads of the segments that
// start in the cell, or null when none does.
HGrGeoset ShoreBuildStrip(const MathRect &cellWorldRect, u32 pointCount, const MathVec2 *points, float height,
                          u32 loop, const u32 textureSize[2], float opacity);
// The unit outward normal of the chain at a point: the sum of the left
// perpendiculars of the neighbouring segments (two each way, one for loops
// of fewer than 8 points), (0, 0) when they cancel.
void ShoreChainNormal(MathVec2 *out, u32 pointCount, const MathVec2 *points, u32 loop, u32 index);

// --- Per frame -----------------------------------------------------------------------------

// Moves the window with the camera, then advances the waves by `elapsed`
// seconds and moves every cell's models to the water level (never above
// z = 0).
void ShoreSetWaterLevel(ShoreData *shore, float elapsed, float waterLevel, const MathVec3 &cameraPosition);
// The foam colour from the scene's light (colours of three channel bytes).
void ShoreUpdate(ShoreData *shore, const MathVec3 &lightDirection, const u8 lightColour[3], float lightScale,
                 const u8 ambientColour[3], float ambientScale);
// Appends the models of the window's cells that the map's visibility marks.
void ShoreQueueModels(ShoreData *shore, CArray<HGrModel> *models);
// The alpha and texture reach of a wave at phase t (0..1).
void ShoreWavePhase(float t, float *alpha, float *reach);
