// The terrain's texture manager: the texturing state of one terrain, its
// settings (display mode, overlay texture, lighting, shiny ground, texture
// quality, the terrain's tile list) and the work of the texture task's
// phases: the corner order of a chunk's quads (phase 0), its shadow (1),
// its light map (2, trnlight.cpp), the blended low-resolution texture of a
// chunk below full detail and its mip chain (3 and 4, trnblend.cpp), and the
// final phase that turns the images into renderer textures and a material
// (5, trntex.cpp). Full-detail chunks skip 3 and 4: their quads carry three
// layers of coordinates into the tile atlas.
//
// Terrain images are built on the processor in compressed form: ground
// textures DXT1, light maps DXT5 whose alpha holds darkness and whose colour
// is the terrain colour.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "base/rtl/random.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trncodecshadow.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trntask.h"
#include "engine/map/terrain/trntexfile.h"

struct TerrainData;

constexpr u32 TERRAIN_DISPLAY_MODES = 5;
constexpr u32 TERRAIN_SHINY_BYTES = 17;
constexpr u32 TERRAIN_QUADS = 1024; // vertex quads a chunk
constexpr u32 MAP_TILE_MAX_COUNT = 63;
constexpr u32 TERRAIN_TEXTURE_LEVELS = 4;
constexpr u32 TERRAIN_LIGHT_SIDE = 256; // light texels of a chunk side at level 0
constexpr u32 TERRAIN_LAYER_FLAGS_LOW = 0x180;
constexpr u32 TERRAIN_LAYER_FLAGS_HIGH = 0x2180;
// Device capabilities (metric 19) the material choice reads.
enum : u32 {
    TERRAIN_CAPS_PROGRAMS = 0x200,
    TERRAIN_CAPS_PIXEL_SHADERS = 0x8000,
    TERRAIN_CAPS_PROGRAM_PASSES = 0x400000,
    TERRAIN_CAPS_VERTEX_SHADERS = 0x800000,
};

namespace ITerrain {

// The terrain's texture tiles and their atlas: every tile at 256 x 256
// texels, one place for the grey default tile.
struct TileSet {
    HGrTexture atlas;
    float cursorU, cursorV;
    float defaultU, defaultV;
    u32 m_advTilePos[2];
    u32 m_tileDims[2];
    float tileU, tileV;
    float texelU, texelV;
    float defaultCentreU, defaultCentreV;
    float quadU, quadV;
    float quarter[4][2];
    CArray<TexTile *> tiles{16};                  // by index in the tile list
    CHash<TexTile> loaded{&TexTile::hashLink}; // every tile made for this terrain
};

struct TexMgr {
    u32 m_displayMode;
    u32 m_altMaterials;
    HGrTexture m_overlayTexture;
    HGrTexture m_blackTexture;
    u32 m_texQuality;
    float m_ambient;
    float m_diffuse;
    u32 m_color; // 5-6-5 in both halves
    float m_sunElevation;
    float m_lightDir[3];
    CArray<u16> m_tileColors{16}; // one 5-6-5 colour per texture tile
    TileSet m_tileSet;
    RandomLcg m_random;             // the blend's variants, seeded per chunk
    u32 m_orderCoord[2];            // the chunk whose corner order is held; 0xFFFFFFFF for none
    u8 m_orderTable[TERRAIN_QUADS]; // per quad of that chunk, row by row
    u8 m_shadowBits[TERRAIN_SHADOW_BYTES];
    u8 *m_lightBuffer; // 256 x 256 light values of the chunk being lit
    void **m_lightMap;    // DXT5, full chain, between its compression and the final phase
    void **m_loResBuffer; // DXT1, full chain, between the blend and the final phase
    u32 m_fullProgramState;
    u32 m_fullPassState;
    u32 m_lowProgramState;
    float m_normalScale;
    float m_shinyHeight;
    HGrTexture m_shinyTexture;
    float m_shinyScale;
    float m_shinyStrength;
};

} // namespace ITerrain

void TerrainTexInit(TerrainData *terrain);
void TerrainTexDestroy(TerrainData *terrain);
// The settings the import and TerrainCreate hand over, each but the quality
// and the shiny values followed by a refresh of the whole terrain for
// lighting.
void TerrainTexSetAmbient(TerrainData *terrain, float level);
void TerrainTexSetDiffuse(TerrainData *terrain, float level);
void TerrainTexSetSunElevation(TerrainData *terrain, float angle);
void TerrainTexSetColor(TerrainData *terrain, u16 color);
// Packs a colour given as three bytes b0, b1, b2 (blue first) into 5-6-5,
// its brightest byte limited to 0.15 of full.
void TerrainTexSetColorRgb(TerrainData *terrain, const u8 rgb[3]);
void TerrainTexSetAltMaterials(TerrainData *terrain, u32 on);
void TerrainTexSetQuality(TerrainData *terrain, u32 quality);
// The shiny-ground texture (null for none) and values; no refresh.
void TerrainTexSetShiny(TerrainData *terrain, const char16_t *texturePath, float strength, float scale,
                        float normalScale, float height);
// The terrain's texture tile list: `count` names, each ending with 0, one
// after another. False, with nothing changed, for more than
// MAP_TILE_MAX_COUNT names.
bool TerrainTexSetTiles(TerrainData *terrain, u32 count, const char16_t *names);
// Frees the images of a chunk's dropped texture task.
void TerrainTexFreeImages(TerrainData *terrain);

// The public settings.
void TerrainSetDisplayMode(TerrainData *terrain, u32 mode);
void TerrainSetOverlayTexture(TerrainData *terrain, HGrTexture texture);
// The sun for the terrain's shading, every frame: colours as three bytes,
// taken in reverse order, set as the device constants "lightAmbient" and
// "lightDiffusePlusAmbient".
void TerrainSetLighting(TerrainData *terrain, const u8 diffuseColor[3], float diffuseScale, const u8 ambientColor[3],
                        float ambientScale, const MathVec3 &sunDirection);
// The tile colour list and its count.
const u16 *TerrainGetTileColors(TerrainData *terrain, u32 *count);
// Flips the terrain's debug-draw switch.
void TerrainDebugToggle(TerrainData *terrain);

// The texture task's phases. Each returns 0 without doing anything when the
// budget is smaller than its cost, else takes the cost from *budget, does
// its work and moves the task to its next phase.
void TerrainTexBuildOrder(TerrainData *terrain, const TerrainCoord &chunk);
// The corner order table of the chunk last given to TerrainTexBuildOrder.
const u8 *TerrainTexGetOrderTable(const TerrainData *terrain);
// Seeds the blend's random generator.
void TerrainTexSeedRandom(TerrainData *terrain, u32 seed);
// The three blend coordinate sets of one full-detail quad: its four corner
// tile ids (top-left, top-right, bottom-left, bottom-right), its corner
// order byte and its two-bit variant, written into its four 56-byte
// vertices at `vertices`.
void TerrainTexQuadLayers(TerrainData *terrain, const u8 tileIds[4], u8 orderByte, u32 variant, u8 *vertices);
u32 TerrainTexShadowPhase(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
u32 TerrainTexLightPhase(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
u32 TerrainTexBlendLow(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
u32 TerrainTexBlendMips(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
// The final phase; 1 when the chunk's texture and material are done.
u32 TerrainTexFinalPhase(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
// Recomputes the intensities of a vertex rect (clamped to the grid) from
// the heights and the sun.
void TerrainIntensityUpdate(TerrainData *terrain, const TerrainRect &vertexRect);
// The light texture of the chunk holding the vertex (a duplicate handle, or
// null while it has none) and its texture level; for a chunk not loaded,
// null and level 0.
HGrTexture TerrainGetLightTexture(TerrainData *terrain, const TerrainCoord &vertexCoord, u32 *level);

// The layer flag word of terrain layers that sample a terrain texture:
// 0x180 up to texture quality 2, 0x2180 above.
u32 TerrainTexGetLayerFlags();
// The tile set's parts, with the texture manager.
void TerrainTexInitTiles(TerrainData *terrain);
void TerrainTexDestroyTiles(TerrainData *terrain);
// Tile places of the atlas for `count` tiles and the default tile:
// {across, down}.
void TerrainTexAtlasDims(u32 count, u32 dims[2]);
// The corner order byte of a quad whose corners 0..3 have the tile types
// t[0..3]: the corners from the lowest type up, two bits each, first in the
// low bits; ties keep the earlier corner first.
u8 TerrainTexOrderByte(const u32 t[4]);
// One DXT1 block of a chunk's blended texture from the DXT3 blocks of its
// three layers at that place (null for an absent layer), layer 0 the base.
void TerrainTexBlendBlock(const u8 *const layers[3], u8 out[8]);
// Encodes 16 texels (5-6-5, row by row) as one DXT1 block.
void TerrainTexEncodeDxt1(const u16 texels[16], u8 out[8]);
// One DXT1 block of the next mip level from the 2 x 2 blocks above it (top
// left, top right, bottom left, bottom right).
void TerrainTexBlendMip(const u8 *const source[4], u8 out[8]);
// One DXT5 light block from 16 light values (row by row): alpha the
// darkness, both colours `color` (5-6-5), colour indices 0.
void TerrainTexLightBlock(const u8 values[16], u32 color, u8 out[16]);
