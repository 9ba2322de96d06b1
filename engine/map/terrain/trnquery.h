// The terrain's queries: altitude and normal under a circle, the ground's
// triangles under an area, segments and lines against the ground, and world
// points on the vertex grid. Until the chunk geometry and its mesh are
// built, they answer from the height grid, each vertex quad two triangles
// split along its top-right to bottom-left diagonal, and the terrain draws
// one coarse grid model of plain shaded ground (trnquery_standin.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trntypes.h"

struct TerrainData;

constexpr u32 TERRAIN_ELEMENTS = 2; // a chunk, a vertex step

// The world size of element 0 (a chunk, 3072.0) or 1 (a vertex step, 96.0).
void TerrainGetElementSize(MathVec2 *size, u32 element);
// {0, 0, dims.x + 1, dims.y + 1}: every vertex of the terrain.
void TerrainGetFullVertexRect(MathRect *rect, const TerrainData *terrain);
// The height under the circle (x, y, radius); 1 when the point lies on the
// terrain. `normal` (optional) is the surface normal there.
u32 TerrainQueryAltitude(const TerrainData *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal);
void TerrainQueryNormal(const TerrainData *terrain, const MathVec3 &circle, MathVec3 *normal);
// The ground's triangles under the circle (x, y, radius), in world space, as
// a geoset in *geoset, remade only when their checksum changes: 1 (and
// *changed 1) when the geoset changed, null with checksum 0 when there is no
// ground; 0 when it stayed.
u32 TerrainQueryGeometry(const TerrainData *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                         u32 *changed);
// The same under the quadrangle of four corners.
u32 TerrainQueryGeometryRect(const TerrainData *terrain, const MathVec2 corners[4], HGrGeoset *geoset,
                             u32 *checksum, u32 *changed);
// The terrain's world rect.
void TerrainGetVertexRect(const TerrainData *terrain, MathRect *out);
// The chunk's light texture (none yet: null).
HGrTexture TerrainGetLightTexture(const TerrainData *terrain);
// 1 when the segment from `from` to `to` stays above the ground.
u32 TerrainQueryLine(const TerrainData *terrain, const MathVec3 &from, const MathVec3 &to);
// The first ground hit along origin + direction x t for t in 0..*t; 1 and
// *t lowered to it on a hit.
u32 TerrainIntersectSegment(const TerrainData *terrain, const MathVec3 &origin, const MathVec3 &direction,
                            float *t);
// The first ground hit between `from` and `to` as a fraction of the segment.
u32 TerrainIntersectSegmentSimple(const TerrainData *terrain, const MathVec3 &from, const MathVec3 &to, float *t);
// The vertex column and row of (x, y); 0 when the point is off the terrain.
u32 TerrainGetCoord(const TerrainData *terrain, float x, float y, u32 *column, u32 *row);
// Appends the coarse ground model, made on the first call.
void TerrainQueueGround(TerrainData *terrain, CArray<HGrModel> *models);
// Releases the coarse ground model.
void TerrainReleaseGround(TerrainData *terrain);
