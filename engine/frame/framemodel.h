// Frame models: the renderer models frame content is made of, built from a
// rectangle in frame units (y grows upwards, so a rectangle's lower edge
// shows the image's lower rows, the larger v).
//
// Every model here is one geoset of position + one texture coordinate set
// with 16-bit indices and one material, tagged 'frme', in render layer 6,
// with the identity as world transform 0; the content layer's transforms
// place it on the screen. Art files (by path or archive file id) go through
// the art texture cache, so every frame showing one art file shares one
// texture until FrameReleaseArtCache.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

constexpr u32 FRAME_MODEL_TAG = 0x66726D65; // 'frme'
constexpr u32 FRAME_MODEL_LAYER = 6;
constexpr u32 FRAME_MODEL_FVF = 0x101; // position, one texture coordinate set

// Texture flags of art textures and material flags of every frame material.
constexpr u32 FRAME_ART_TEXTURE_FLAGS = GR_TEXTURE_FULL_DETAIL | GR_TEXTURE_NO_MIPMAPS;
constexpr u32 FRAME_MATERIAL_FLAGS = 0x3E0;
// Argument bits the art builders add: clamped coordinates, and (unless the
// caller asks for a luminance texture) the layer modulated by the constant
// alpha.
constexpr u32 FRAME_ART_CLAMP_ARGS = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
constexpr u32 FRAME_ART_ALPHA_ARGS = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_ALPHA_CONSTANT;
// Texture operations from this one on sort as stencil-class materials.
constexpr u32 FRAME_ART_TEXOP_SORTED = 13;
constexpr u32 FRAME_ART_SORT_ORDER = 12;

// The dashed outline: a 32-texel pattern repeating every 32 frame units,
// blended (op 7) and drawn as lines (its layer starts a wireframe pass).
constexpr u32 FRAME_OUTLINE_DIM = 32;
constexpr u32 FRAME_OUTLINE_TEXOP = 7;
constexpr u32 FRAME_OUTLINE_ARGS = 0x400312;
constexpr u32 FRAME_OUTLINE_SOLID = 0xFFFFFFFF;

constexpr u32 FRAME_NINE_PART_VERTICES = 16;
constexpr u32 FRAME_NINE_PART_INDICES = 54;

// One vertex of a frame model.
struct FrameModelVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(FrameModelVertex) == 20, "one vertex of format 0x101");

// ---------------------------------------------------------------------------
// Public operations

// Material over the cached art texture of `fileName` (a new reference).
HGrMaterial FrameArtMaterial(const char16_t *fileName, u32 texOp, u32 texArgs);
// Textured quad; the material stays the caller's.
HGrModel FrameModelCreateQuad(const MathRect &rect, const MathVec2 &uv0, const MathVec2 &uv1,
                              HGrMaterial material);
// Quad showing the pixels imgPos .. imgPos + imgDims of an art file of size
// artDims.
HGrModel FrameModelCreateArt(const MathRect &rect, const char16_t *fileName, const ImgDims &artDims,
                             const ImgDims &imgPos, const ImgDims &imgDims, u32 texOp, u32 texArgs);
// Nine-part model of a whole art file; margins are {x0 side, lower band,
// x1 side, upper band}.
HGrModel FrameModelCreateNinePart(const MathRect &rect, const float margins[4], const char16_t *fileName,
                                  const ImgDims &artDims, u32 texOp, u32 texArgs);
// Outline of the four edges, dashed by `pattern` (bit i: texel i of every
// 32 units).
HGrModel FrameModelCreateOutline(const MathRect &rect, u32 color, u32 pattern);
// Destroys every art cache entry, releasing their textures.
void FrameReleaseArtCache();
// Destroys every frame model object still held (the art cache's entries),
// so that travel from the pregame starts without its art; frames that still
// show a piece of art keep their own reference to it.
void FrameReleaseAllModels();

// ---------------------------------------------------------------------------
// Internals

// The nine-part geometry (vertices in grid order, then indices), without a
// model; FrameModelCreateNinePart builds its geoset from it.
void IFrameNinePartGeometry(const MathRect &rect, const float margins[4], const ImgDims &artDims,
                            FrameModelVertex vertices[FRAME_NINE_PART_VERTICES],
                            u16 indices[FRAME_NINE_PART_INDICES]);

// One art file's cached texture.
class CIFrameArtEntry {
public:
    CIFrameArtEntry(const char16_t *name, HGrTexture texture);
    virtual ~CIFrameArtEntry();

    char16_t *m_name;
    HGrTexture m_texture;
    CHashLink m_hashLink;
    CLink m_listLink;
};

// The entry of a file name, or null (for tests and diagnostics).
CIFrameArtEntry *IFrameArtFind(const char16_t *fileName);
u32 IFrameArtGetCount();
