// The records of a map's environment: the settings that say how a place
// looks (clouds, post-processing base values, fog and haze, light, sky,
// water, wind), the record of one environment zone or of the global
// environment, and the tags by which the game names records.
//
// Colours are three bytes in the order blue, green, red. Every name a
// settings record holds is an interned copy (envnames.h) on which the record
// owns one reference.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/services/partition.h"

// The setting blocks a zone defines; a zone whose bit is clear takes that
// block from the global environment while blending.
enum : u32 {
    ENV_BLOCK_CLOUD = 0x1,
    ENV_BLOCK_POSTPROC = 0x2,
    ENV_BLOCK_FOG = 0x4,
    ENV_BLOCK_LIGHT = 0x8,
    ENV_BLOCK_AUX = 0x20,
    ENV_BLOCK_SKY = 0x40,
    ENV_BLOCK_WATER = 0x80,
    ENV_BLOCK_WIND = 0x100,
    ENV_BLOCK_ALL = 0xFFFFFFFF,
};

constexpr u32 ENV_SKY_TEXTURES = 3;
constexpr u32 ENV_WATER_PARAMS = 9;

struct EnvColor {
    u8 b, g, r;
};

inline bool operator==(const EnvColor &a, const EnvColor &b) {
    return a.b == b.b && a.g == b.g && a.r == b.r;
}

// The colour as a word: blue in the low byte, the top byte 0.
inline u32 EnvColorWord(const EnvColor &c) {
    return (u32)c.b | (u32)c.g << 8 | (u32)c.r << 16;
}

struct EnvSettings {
    float x, y;        // circle: centre; polygon: the mean of its vertices
    float innerRadiusSq; // circle: full weight inside; polygon: squared fade distance inside the edge
    float outerRadiusSq; // circle: no weight beyond; polygon: farthest vertex from the centre, squared
    u32 flags;           // ENV_BLOCK_* the record defines; all bits for the global environment

    // Cloud block.
    float cloudOpacity;
    float cloudBand;
    float cloudAltitude;
    float cloudTiling;
    float cloudSpeed;
    const char16_t *cloudTexture;

    // Post-processing block: base values under every effect.
    float bloom;
    float tintSaturation;
    float tintStrength;
    EnvColor tintColor;

    // Fog block.
    EnvColor fogColor;
    float fogStart;
    float fogEnd;
    float hazeNear;
    float hazeFar;

    // Light block.
    EnvColor secondColor;
    float secondIntensity;
    EnvColor lightColor;
    float lightIntensity;
    float sunAngle; // radians

    const char16_t *auxName; // kept and copied; nothing reads it

    // Sky block.
    float skyLayerScale;
    float skyHazeOffset;
    float skyHazeHeight;
    const char16_t *skyTexture[ENV_SKY_TEXTURES];
    float skyRotation1;
    float skyRotation2;
    float sunSize;
    const char16_t *sunTexture;

    // Water block.
    u32 waterType;  // 0..3
    u32 waterFlags; // bits 0x1, 0x2, 0x4
    float waterLevel;
    float waterParams[ENV_WATER_PARAMS];
    u32 waterColor0;
    u32 waterColor1;
    const char16_t *waterTexture0;
    const char16_t *waterTexture1;

    // Wind block.
    float windAzimuth;   // radians
    float windElevation; // radians
    float windGust;      // 0..1
    float windSpeed;
};

// Copies every setting from the cloud block to the end of the wind block;
// the place (centre, radii) and the flags stay. Names are copied as they
// are: the caller settles their references.
void EnvCopyBlocks(EnvSettings *dest, const EnvSettings &source);

struct EnvTag;

// One environment zone, or the global environment.
struct EnvRecord : EnvSettings {
    i32 index = -1; // position in the environment's zone array; -1 for the global environment
    IPartition::Entry partition;
    EnvTag *tag = nullptr; // the tag naming this record, if any
    CArray<MathVec2> polygon{32}; // empty for a circular zone
};

enum : u32 {
    ENV_TAG_INACTIVE = 0x1, // the named zone takes no part in blending
};

// A number by which the game names a record (EnvFade).
struct EnvTag {
    u32 key;
    i32 index; // the zone's position in the zone array; -1 for the global environment
    u32 flags; // ENV_TAG_*
    CHashLink link;
};

// The settings of a map without an environment chunk.
extern const EnvSettings g_envDefaultSettings;
