// Sky dome, sky layers and sun.
//
// The sky is up to two dome models around the viewer and a sun billboard.
// Every environment record with a sky block names three sky textures: a
// colour ramp (0), an overlay painted over the ramp (1, usually clouds) and
// an upper layer drawn on a second, smaller dome (2). Zone blending selects
// at most two records with weights; the sky shows the ramps and overlays of
// both mixed by weight, turns the overlays about the zenith, hazes the upper
// layer toward the fog colour and puts the sun texture in the sun's
// direction. Devices that run vertex and pixel programs mix the layers in
// the sky's programs; others get a fixed-function material that mixes two
// records by the model's constant colour, and no upper dome.
//
// The sky is embedded in the environment object, which drives it every frame
// on the thread that owns the map.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grprogram.h"
#include "engine/gr/grtex.h"
#include "engine/map/environment/envrecord.h"

struct CEnvironment;

// At most two selected records.
constexpr u32 MAX_LAYERS = 2;
// Selection key of materials that must be rebuilt.
constexpr u32 ENV_SKY_KEY_STALE = (u32)-2;
// Dome rings and their vertices (the last vertex of a ring repeats the first).
constexpr u32 ENV_SKY_RINGS = 11;
constexpr u32 ENV_SKY_RING_VERTICES = 24;
// The sky's render layer.
constexpr u32 ENV_SKY_RENDER_LAYER = 4;
// The sun's half size per unit of sunSize.
constexpr float ENV_SKY_SUN_SCALE = 25000.0f;

// Capability bits of the device's capability word.
enum : u32 {
    ENV_SKY_CAPS_PROGRAM_MATERIALS = 0x200, // raw programs instead of material files
    ENV_SKY_CAPS_PIXEL_SHADERS = 0x8000,
    ENV_SKY_CAPS_VERTEX_SHADERS = 0x800000,
};

// Program slots: pixel programs of the ramp dome with one and two layers and
// of the upper dome with one and two layers; vertex programs of the upper
// dome and of the ramp dome.
enum : u32 {
    ENV_SKY_PS_RAMP1 = 0,
    ENV_SKY_PS_RAMP2 = 1,
    ENV_SKY_PS_UPPER1 = 2,
    ENV_SKY_PS_UPPER2 = 3,
    ENV_SKY_PIXEL_PROGRAMS = 4,
    ENV_SKY_VS_UPPER = 0,
    ENV_SKY_VS_RAMP = 1,
    ENV_SKY_VERTEX_PROGRAMS = 2,
};

// What the sky reads of one environment record: the sky block and the sun
// angle of the light block.
struct EnvSkyValues {
    float skyLayerScale;
    float skyHazeOffset;
    float skyHazeHeight;
    const char16_t *skyTexture[ENV_SKY_TEXTURES];
    float skyRotation1; // radians per 32 seconds
    float skyRotation2;
    float sunSize;
    const char16_t *sunTexture;
    float sunAngle; // radians
};

struct EnvSkySelect {
    i32 index; // -1: the global record
    float weight;
};

// A first sky texture, kept by its (interned, not copied) name.
struct EnvSkyTexture {
    const char16_t *name;
    HGrTexture texture;
    CHashLink m_link;
};

struct CEnvSky {
    u32 m_blendWeightConstants[MAX_LAYERS];
    u32 m_selectKey;
    u32 m_scrollConstants[2];
    u32 m_hasUpperLayer;
    CEnvironment *m_env;
    float m_domeRadius;
    float m_farDist;
    u32 m_hazeConstant;
    u32 m_created;
    HGrModel m_dome;
    HGrModel m_upperDome; // shader path only
    HGrMaterialProgram m_pixelPrograms[ENV_SKY_PIXEL_PROGRAMS];
    HGrTexture m_placeHolderTexture;
    CHash<EnvSkyTexture> m_textures;
    float m_rotation1;
    float m_rotation2;
    CArray<EnvSkySelect> m_selectArray;
    HGrModel m_sun;
    u32 m_useShaders;
    HGrMaterialProgram m_vertexPrograms[ENV_SKY_VERTEX_PROGRAMS];
};

// Construction state: nothing created, stale key, rotations 0 and pi / 2.
void EnvSkyInit(CEnvSky *sky);
// Releases the models, programs and textures; frees the selection.
void EnvSkyDestroy(CEnvSky *sky);
// Adds a weight to the selected record, selecting it when new.
void EnvSkyAddWeight(CEnvSky *sky, i32 index, float weight);
// Scales every weight by 1 / total.
void EnvSkyNormalize(CEnvSky *sky, float total);
// Makes the materials be rebuilt on the next update.
void EnvSkyInvalidate(CEnvSky *sky);
// Keeps a first sky texture by name (null: nothing).
void EnvSkyLoadTexture(CEnvSky *sky, const char16_t *name);
// The per-frame step: creates the sky on first use, rebuilds the sun when N's
// sun differs from the current one and the materials when the selection
// changed, sets the blend of two records and turns the overlays.
void EnvSkyUpdate(CEnvSky *sky, float dt, CEnvironment *environment, const EnvSettings &next);
// Sets the haze and scroll constants (or the texture transform) and appends
// the sky's models.
void EnvSkyRenderPrepare(CEnvSky *sky, float layerScale, float hazeOffset, float hazeHeight,
                         CArray<HGrModel> *list);

// Parts of the update, for the environment's own use and tests.
void EnvSkyCreate(CEnvSky *sky, float radius, const EnvSkyValues &next, const MathVec3 &sunDirection);
// The dome of radius R: 264 vertices, 1380 indices.
HGrGeoset EnvSkyBuildDome(float radius);
// A quad of half sizes a and b facing the centre at dome radius along the
// unit direction.
HGrGeoset EnvSkyBuildBillboard(const CEnvSky *sky, float a, float b, const MathVec3 &direction);
void EnvSkyBuildSun(CEnvSky *sky, const EnvSkyValues &values, const MathVec3 &sunDirection);
void EnvSkyLoadTextures(CEnvSky *sky);
void EnvSkyBuildMaterials(CEnvSky *sky, CEnvironment *environment);
HGrMaterial EnvSkyBuildMaterial(CEnvSky *sky, u32 count, const HGrTexture *ramps, const HGrTexture *overlays);
// The selection key: the indices of the selection, 8 bits each, in order.
u32 EnvSkySelectKey(const CEnvSky *sky);
