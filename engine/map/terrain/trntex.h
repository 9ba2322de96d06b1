// The terrain's texture manager: the texturing state of one terrain, its
// settings (display mode, overlay texture, lighting, shiny ground, texture
// quality, the terrain's tile list) and the work of the texture task's
// phases 1 to 5. The phases' images and materials are not made yet: the
// phase functions charge their stated costs and move the task on, the shadow
// phase decodes the chunk's real shadow, and the light task recomputes the
// real intensities (trntex_standin.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trncodecshadow.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trntask.h"

struct TerrainData;

constexpr u32 TERRAIN_DISPLAY_MODES = 5;
constexpr u32 TERRAIN_SHINY_BYTES = 17;

namespace ITerrain {

struct TexMgr {
    u32 m_displayMode;
    u32 m_altMaterials;
    HGrTexture m_overlayTexture;
    u32 m_texQuality;
    float m_ambient;
    float m_diffuse;
    u32 m_color; // 5-6-5 in both halves
    float m_sunElevation;
    float m_lightDir[3];
    CArray<u16> m_tileColors{16}; // one 5-6-5 colour per texture tile
    u32 m_tileCount;              // names in the tile list
    u32 m_orderCoord[2];          // the chunk whose corner order is held; 0xFFFFFFFF for none
    u8 m_shadowBits[TERRAIN_SHADOW_BYTES];
    float m_normalScale;
    float m_shinyHeight;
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
// after another.
void TerrainTexSetTiles(TerrainData *terrain, u32 count, const char16_t *names);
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
u32 TerrainTexShadowPhase(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
u32 TerrainTexLightPhase(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
u32 TerrainTexBlendLow(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
u32 TerrainTexBlendMips(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
// The final phase; 1 when the chunk's texture and material are done.
u32 TerrainTexFinalPhase(TerrainData *terrain, ITerrain::TextureTask *task, u64 *budget);
// Recomputes the intensities of a vertex rect (clamped to the grid) from
// the heights and the sun.
void TerrainIntensityUpdate(TerrainData *terrain, const TerrainRect &vertexRect);
