// The map's water: one flat, animated disc at the water level, drawn with
// one of five techniques chosen by the environment's water settings and the
// device's capabilities, from a flat pattern (0) through layered noise (1), a
// perturbed reflection (2) up to programmed materials with a Fresnel ramp (3)
// and a sun highlight (4). The environment builds the settings and calls
// MapWaterUpdate every frame; the map asks for the level, renders the
// reflection pass and queues the surface model.
//
// This unit also holds the water's map chunk (kind 6): u32 version 1, u8
// reflect quality (not 0: 1); the chunk's dependency list names the 32
// noise-layer textures. A list of fewer than 32 names (or an empty one among
// the first 32) is refused, which fails the chunk.
//
// Texture sets of the surface (texture transforms of the model, applied to
// camera-space positions): 0 scrolls the pattern, 1 projects the reflection
// target onto the screen, 2 scrolls the waves, 3 places the sun highlight.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grtex.h"

constexpr u32 MAP_WATER_VERSION = 1;
constexpr u32 MAP_WATER_CHUNK_BYTES = 5;
constexpr u32 MAP_WATER_NOISE_LAYERS = 32;
constexpr u32 MAP_WATER_TECHNIQUES = 5;
constexpr u32 MAP_WATER_NO_TECHNIQUE = 5;
constexpr u32 MAP_WATER_PARAMS = 9;
// The renderer layer of the surface model.
constexpr u32 MAP_WATER_LAYER = 7;
// The disc: a centre and 16 rings of 24 vertices.
constexpr u32 MAP_WATER_RINGS = 16;
constexpr u32 MAP_WATER_RING_VERTICES = 24;
constexpr u32 MAP_WATER_VERTICES = 1 + MAP_WATER_RINGS * MAP_WATER_RING_VERTICES;
constexpr u32 MAP_WATER_INDICES = 3 * 24 + 6 * 23 * 15;
// Capability bits of device metric 19 the techniques need.
enum : u32 {
    MAP_WATER_CAP_PIXEL_PROGRAMS = 0x8000,  // techniques 3 and 4
    MAP_WATER_CAP_RENDER_TARGET = 0x80000,  // techniques 1 to 4
    MAP_WATER_CAP_VERTEX_PROGRAMS = 0x800000, // techniques 3 and 4
};
// Below this much video memory the reflection target stays small.
constexpr u32 MAP_WATER_REFLECT_MEMORY = 0x4000000;

// What the environment hands the water each frame.
struct MapWaterSettings {
    float waterLevel;
    float farDistance; // the sky's far distance: the disc's radius
    float params[MAP_WATER_PARAMS];
    float windX, windY; // horizontal wind direction, unit length
    u8 color0[4];       // the stored colour words' bytes; byte 3 is alpha
    u8 color1[4];
};

struct MapWater {
    u32 constantIds[4]; // waterAbsorption, waterFresnel, waterPattern, waterSpecularColor; 0 until looked up
    u32 techniqueSupported[MAP_WATER_TECHNIQUES]; // all 1 at creation
    u8 color[4];                                  // of the colour texture; 0xC0 each at creation
    float discRadius;                             // 28072 at creation
    HGrMaterial m_material[MAP_WATER_NOISE_LAYERS]; // one per noise layer (technique 1), else entry 0
    HGrModel m_model;
    // The 32 noise-layer names, each with its 0, then one more 0; two 0
    // characters when there are none.
    CArray<char16_t> noiseNames{128};
    CArray<char16_t> patternName{128};
    CArray<char16_t> perturbationName{128};
    HGrMaterialProgram programs[4]; // vertex and pixel programs of techniques 3 and 4
    u32 m_reflectQuality;           // 0 or 1
    float level;
    u32 m_technique; // 0..4, MAP_WATER_NO_TECHNIQUE before the first build
    HGrTexture colorTexture;
    HGrTexture m_textureFresnel;
    HGrTexture m_textureNoise[MAP_WATER_NOISE_LAYERS];
    HGrTexture m_texturePattern;
    HGrTexture m_texturePerturbation;
    HGrTexture reflectionTarget;
    HGrTexture m_textureSpecular;
    u32 reflectionWidth, reflectionHeight;
    u32 visible; // 1 at creation; rewritten by every update
    // Animation state of the surface.
    MathVec2 offset0; // pattern scroll
    MathVec2 offset2; // wave scroll
    float layerPhase; // technique 1's noise layer, 0..32
    u32 layer;
};

// A water without noise names, reflect quality 0.
MapWater *MapWaterCreate();
// A water with the chunk's reflect quality (1 when only the dependency list
// is stored: `data` null) and the list's first 32 names; null when `names`
// (a multi-string, or null) holds fewer than 32 non-empty names.
MapWater *MapWaterLoad(u32 bytes, const void *data, const char16_t *names);
// Releases the water and everything it built; null is ignored.
void MapWaterDestroy(MapWater *water);
// The surface height (world z) of the last update.
float MapWaterGetLevel(const MapWater *water);
// Appends the surface model while the water is visible.
void MapWaterQueueModels(MapWater *water, CArray<HGrModel> *models);
// Draws `models` (the mirrored scene) into the reflection target, clipped to
// what lies above the surface.
void MapWaterRenderReflection(MapWater *water, u32 count, const HGrModel *models);
// Store the texture name; the built technique is dropped and rebuilt by the
// next update.
void MapWaterSetPatternTexture(MapWater *water, const char16_t *name);
void MapWaterSetPerturbationTexture(MapWater *water, const char16_t *name);
// Sets the reflect quality (0 or 1); a change drops the model, the technique
// and the resources.
void MapWaterSetReflectQuality(MapWater *water, u32 quality);
// The per-frame update: the level's waves, the technique (built when
// needed), the surface's transforms and constants. *reflect becomes 1 when
// the map should render the reflection pass.
void MapWaterUpdate(MapWater *water, float dt, const MathVec3 &eye, const MathVec3 &sun, const u8 lightColor[3],
                    const MapWaterSettings &settings, u32 *reflect);
// The noise-layer name `layer` (0..31); "" when the water has none.
const char16_t *MapWaterGetNoiseName(const MapWater *water, u32 layer);

// Texels of the built textures, for level width w (and height h) at
// column k and row j.
// The Fresnel ramp (alpha): floor(255 / (1 + k / w)^8).
u8 MapWaterFresnelTexel(u32 k, u32 w);
// The procedural perturbation (two signed channels) of mip level `level`.
void MapWaterPerturbationTexel(u32 k, u32 j, u32 w, u32 h, u32 level, i8 *u, i8 *v);
// The sun highlight (luminance): 255 (1 - r / 0.6)^8 clamped, r the distance
// from the centre in texture units.
u8 MapWaterSpecularTexel(u32 k, u32 j, u32 w, u32 h);
// The reflection target's size for a screen of width x height at a quality.
void MapWaterReflectionSize(u32 width, u32 height, u32 quality, u32 *targetWidth, u32 *targetHeight);
// Resets the process-wide wave phases (tests).
void MapWaterResetWaves();
