// Cube map samples: environment reflection pictures captured at points of
// the map. A model that reflects its surroundings draws with the cube
// texture of the sample nearest to it; composite characters use one
// designated sample. The map file carries them in the CubeMap chunk
// (kind 19, loaded in the bloated stage; its sub-chunk tags are bare):
//   u32 magic 0x45425543 ("CUBE"), u32 version 2, u8 tag 0, u16 count n,
//   n x {u32 data size s, f32 x, f32 y, f32 z, u32 flags, s bytes of DDS
//   cube texture}, u8 tag 255.
// Sample flags bit 0 marks the sample for composite characters.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

constexpr u32 CUBE_MAP_MAGIC = 0x45425543; // "CUBE"
constexpr u32 CUBE_MAP_VERSION = 2;
constexpr u32 CUBE_MAP_SAMPLE_HEADER_BYTES = 20;
constexpr u32 CUBE_MAP_SAMPLE_COMPOSITE = 0x1;
constexpr u32 CUBE_MAP_BAD_SAMPLE_COLOR = 0xFFFFFFFF; // opaque white
constexpr u32 CUBE_MAP_DEFAULT_COLOR = 0xFF808080;    // opaque mid grey

struct CubeMapSample {
    float x, y, z;
    HGrTexture texture;
    u32 flags;
};

class CCubeMap {
public:
    CArray<CubeMapSample> m_samples{12};
    HGrTexture m_defaultTexture = nullptr; // made on first need
};

// An empty cube map (for maps without the chunk).
CCubeMap *CubeMapCreate();
// The cube map read from the chunk, or null when the chunk is malformed
// (wrong magic, a version other than 2, a missing tag, a short sample
// header or data). A sample whose data do not decode into a usable cube
// texture is logged and gets a white cube. `names` is not used.
CCubeMap *CubeMapLoad(u32 bytes, const void *data, const char16_t *names);
// Releases the sample textures and the default texture and frees the object;
// null is allowed.
void CubeMapDestroy(CCubeMap *cubeMap);
// The texture of the sample nearest to `point` (the earlier of equally near
// ones), or the grey default texture when there is no sample. No reference
// is added: the caller must not release it.
HGrTexture CubeMapGetTexture(CCubeMap *cubeMap, const float point[3]);
// A new reference to sample 0's texture when `which` is 1 and sample 0 is
// marked for composite characters; null otherwise (also for a null map).
HGrTexture CubeMapGetSample(CCubeMap *cubeMap, u32 which);
