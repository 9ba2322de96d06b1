// The map parameters: the map's extent, its parameter flags and the four
// path-and-sight words, read from the map parameters chunk (kind 12) or made
// for an empty map. Every other map module receives this record.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

constexpr u32 MAP_PARAMS_SIGNATURE = 0x5943EEEF;
constexpr u32 MAP_PARAMS_VERSION = 2;
constexpr u32 MAP_PARAMS_MIN_BYTES = 41;
constexpr u32 MAP_PARAMS_LEVEL_SHIFT = 24;
constexpr u32 MAP_PARAMS_FLAG_LEVEL3 = 0x20; // set whenever the level is 3 or more
constexpr float MAP_CHUNK_DIMS = 3072.0f;    // world units of one terrain chunk
// The widest map, in terrain chunks per axis: the finest partition over the
// map rect (8-step tiles, 768 units) must stay below 256 tiles a side.
constexpr u32 MAP_PARAMS_MAX_CHUNKS = 63;

struct MapParams {
    MathRect rect; // x0, y0, x1, y1 in world units
    u32 flags;     // bits 24-31 the parameters level
    u32 words[4];
};

// The parameters of an empty map of `dims` (whole terrain chunks): the rect
// centred on the origin, an odd chunk count putting the extra chunk on the
// positive side; level 3.
void MapParamsCreate(MapParams *params, const MathVec2 &dims);

// Reads a parameters chunk; 1 on success. The stored words are unmasked with
// the hash of `fileName`. A rect that is not finite, empty, not a whole
// number of terrain chunks or wider than MAP_PARAMS_MAX_CHUNKS is refused:
// every partition and table over the map is sized from it. Reading touches
// no other state, so conversions may run it on any thread.
u32 MapParamsRead(MapParams *params, const char16_t *fileName, u32 bytes, const void *data);

// The parameters level, the top byte of the flags.
inline u32 MapParamsGetLevel(const MapParams &params) {
    return params.flags >> MAP_PARAMS_LEVEL_SHIFT;
}

// The model effects level a loaded map asks for: 1 from parameters level 3
// on, else 0. Client thread only: the map's creation and loading call it
// once the map is complete, never a conversion.
void MapParamsApplyEffectsLevel(const MapParams &params);
// The model effects level without a map (0); called as a map goes.
void MapParamsResetEffectsLevel();
