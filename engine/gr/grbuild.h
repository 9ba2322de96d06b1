// Builders of simple objects: quads, boxes, discs and capped cylinders as
// geosets in the format position | normal | one texture set (0x105), and
// textures of one solid colour.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

constexpr u32 GR_BUILD_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
constexpr u32 GR_BUILD_BOX_VERTICES = 26;
constexpr u32 GR_BUILD_BOX_INDICES = 48;

// uvSet 1: (x0, y0) maps to (0, 1) and (x1, y1) to (1, 0); any other value
// gives the centred coordinates -1 .. 1.
HGrGeoset GrBuildQuadGeoset(const MathRect &rect, float z, u32 uvSet);
HGrGeoset GrBuildBox(const MathVec3 &minPoint, const MathVec3 &maxPoint);
// A disc of `rings` edge vertices around its centre, facing -z; uvMode 1
// maps it into 0..1, otherwise coordinates are cos and sin.
HGrGeoset GrBuildDiscGeoset(const MathVec3 &center, float radius, u32 rings, u32 uvMode);
// A cylinder from z0 to z1 with both caps.
HGrGeoset GrBuildRingGeoset(const MathVec2 &center, float radius, float z0, float z1, u32 rings);

// The same shapes as one-submodel models of a material; no model when the
// geoset cannot be made.
HGrModel GrBuildQuad(const MathRect &rect, float z, u32 uvSet, HGrMaterial material);
HGrModel GrBuildDiscModel(const MathVec3 &center, float radius, u32 rings, u32 uvMode, HGrMaterial material);
HGrModel GrBuildRingModel(const MathVec2 &center, float radius, float z0, float z1, u32 rings,
                          HGrMaterial material);

// 4 x 4 textures of one ARGB colour: DXT1 for alpha 0 or 255, else DXT5.
HGrTexture GrBuildColorTexture(u32 color);
HGrTexture GrBuildColorTextureEx(u32 color, u32 textureFlags);
HGrTextureCube GrBuildColorCubeTexture(u32 color, u32 textureFlags);
// A material of one layer of the colour's texture: loaded when opaque,
// blended by its alpha otherwise.
HGrMaterial GrBuildColorMaterial(u32 color);
HGrMaterial GrBuildColorMaterialEx(u32 color, u32 materialFlags, u32 textureFlags);
// The 4 x 4 block of a colour (8 or 16 bytes) and its format.
void GrBuildColorBlock(u32 color, u8 block[16], u32 *format);
