// The model diagnostic display: per-instance switches that show what an
// instance normally hides. The material mode paints the parts by the mip
// level drawn (mode 1) or by how many parts the model has (mode 2); the
// effect model type adds a second renderer model built from the collision
// data, the skeleton's bounds, the lights or the sound-effect keys.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

class CModel;
class CModelGeom;
class CModelMtls;

// Effect model types.
enum : u32 {
    MODEL_EFFECT_HULLS = 1,
    MODEL_EFFECT_COLLISION = 2,
    MODEL_EFFECT_COLLISION_HULLS = 3,
    MODEL_EFFECT_PATH_SHAPES = 4,
    MODEL_EFFECT_NORMALS = 5,
    MODEL_EFFECT_GROUP_COLORS = 6,
    MODEL_EFFECT_BOUNDS_AXIS0 = 7,
    MODEL_EFFECT_BOUNDS_AXIS1 = 8,
    MODEL_EFFECT_LIGHTS = 9,
    MODEL_EFFECT_SOUND_KEYS = 10,
};

// The ARGB colour mode 2 gives a model of `parts` parts (submodels, clouds,
// cloths, lightnings and streak emitters).
u32 ModelPartCountColor(u32 parts);
// The mip display texture of a texture path: levels 1, 2 and deeper
// recoloured red, green and blue; the white texture for anything that is
// no power-of-two block-compressed image.
HGrTexture ModelMipTexCreate(const char16_t *modelFile, const char16_t *path);
// Fills the material set of the mip display key.
void ModelMtlFillMipSet(CModelGeom *geom, CModelMtls *set);

// The colour of a hull of a collision plane set with this flag word.
u32 ModelHullColor(u32 setFlags);
// Clips a convex polygon in place to the side n.p + d >= 0 of the plane.
void ModelClipPolygon(CArray<MathVec3> &polygon, const MathPlane &plane);
// The convex solid of the points p with n.p + d <= 0 for every plane, as a
// geoset of its faces; null when nothing is left.
HGrGeoset ModelBuildHullGeoset(u32 planeCount, const MathPlane *planes);

// A collision shape record as the display reads it.
struct ModelShapeRecord {
    u8 polygon;
    u8 flags;
    u8 portal;
    u8 partner;
    MathVec3 position;
};
// Shape record flags: a single point; the record ends a chain.
enum : u32 {
    MODEL_SHAPE_FLAG_POINT = 0x1,
    MODEL_FLAG_COLLISION_END = 0x2,
};

// The binary material of the mip display: its layers show the mip display
// textures; white when its material file cannot be made.
HGrMaterial ModelMtlBuildBinaryMip(CModelGeom *geom, u32 index);

// Fills the geometry's wall cache from the collision shapes of the model
// file: a vertical quad per chain segment (100 up and down without portal,
// 25 up with one), without portal and portal walls apart.
void ModelBuildPathWalls(const char16_t *fileName, CModelGeom *geom);
// Fills the geometry's flat shape cache: a strip per chain segment (20 wide
// without portal, 10 with one) and a 40-unit square per point record.
void ModelBuildPathShapes(const char16_t *fileName, CModelGeom *geom);
// The ARGB colour of the vertices of a group with this value (bone count).
u32 ModelGroupValueColor(u32 value);
// The normal lines (type 5) and group colours (type 6) of the submodels
// with the instance's other parts; null without submodels.
HGrModel ModelBuildNormalModel(CModel *model);
HGrModel ModelBuildGroupColorModel(CModel *model);

// Replaces the instance's effect model by one of the type (0: none).
void ModelSetEffectModelType(CModel *model, u32 type);
// Builds the effect model of the stored type again (instance building).
void ModelRebuildEffectModel(CModel *model);
// 1 for types 1..10 (also when nothing could be built), 0 for other types.
u32 ModelBuildEffectModel(CModel *model, u32 type);
// A ring of the axis bounds {reference, maximum, minimum}.
HGrModel ModelBuildBoundRing(const float *bounds);

// Releases the geometry's diagnostic caches (with the geometry record).
void IModelDiagReleaseCaches(CModelGeom *geom);
