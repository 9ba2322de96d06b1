// The terrain's queries: altitude and normal under a circle, the ground's
// triangles under an area, segments and lines against the ground, and world
// points on the vertex grid.
//
// Each grid cell (i, j) .. (i + 1, j + 1) is the two triangles (A, B, C) and
// (B, D, C), A its top-left corner, B top-right, C bottom-left, D
// bottom-right: the diagonal runs from the top-right to the bottom-left
// corner, as in the chunk bintrees. TerrainQueryAltitude works on these
// full-resolution cells; TerrainQueryMeshAltitude and the geometry queries
// on the triangles the chunks draw (their level of detail), so that what
// they place sits on the visible ground. A chunk without a record, or one
// whose tasks ran dry before it was triangulated, answers from its cells.
// z grows downward: the highest point has the smallest z.
//
// The segment, line and coordinate queries are stand-ins that answer from
// the height grid (trnquery_standin.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trntypes.h"

struct TerrainData;

constexpr u32 TERRAIN_ELEMENTS = 2; // a chunk, a vertex step

// The intersection of two rects: (max x0, max y0, min x1, min y1).
void RectIntersect(MathRect *out, const MathRect &a, const MathRect &b);

// The world size of element 0 (a chunk, 3072.0) or 1 (a vertex step, 96.0).
void TerrainGetElementSize(MathVec2 *size, u32 element);
// {0, 0, dims.x + 1, dims.y + 1}: every vertex of the terrain.
void TerrainGetFullVertexRect(MathRect *rect, const TerrainData *terrain);

// The height under the circle (x, y, radius >= 0; at least 1.0 is used)
// from the full-resolution cells: the highest point of the ground within
// it. 1 when some triangle touches the circle. `normal` (optional) is the
// average unit normal of the touching triangles. A circle off the terrain
// gives 0 and altitude 0; with the map flag TERRAIN_MAP_CLAMP_GROUND ground
// below the zero level (z > 0) is at 0 with an upward normal.
u32 TerrainQueryAltitude(const TerrainData *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal);
// The same from the triangles the chunks draw, without a normal; runs the
// tasks of a chunk not yet triangulated.
u32 TerrainQueryMeshAltitude(TerrainData *terrain, const MathVec3 &circle, float *altitude);
// The normal under the circle: below a radius of 96.0 that of the triangle
// under its centre, else the weighted average of the vertex normals within
// it (left untouched when none lies there).
void TerrainQueryNormal(const TerrainData *terrain, const MathVec3 &circle, MathVec3 *normal);
// The unit normal of the cell triangle under a point inside the terrain.
void TerrainQueryPointNormal(const TerrainData *terrain, const MathVec2 &point, MathVec3 *normal);

// The drawn triangles under the circle (x, y, radius), as a geoset of world
// positions in *geoset, remade only when the checksum of the collected
// points changes. *changed is 1 when the geoset was remade or released: no
// ground there (or a radius of 0, or more than 16383 points, which is
// logged) gives no geoset and checksum 0. Only chunks of the window are
// collected.
void TerrainQueryGeometry(TerrainData *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                          u32 *changed);
// The same under the convex quad of four corners, given clockwise.
void TerrainQueryGeometryRect(TerrainData *terrain, const MathVec2 corners[4], HGrGeoset *geoset, u32 *checksum,
                              u32 *changed);
// The checksum of `count` points: the byte hash of their x, y, z floats as
// they lie in memory, XOR the count.
u32 TerrainGeometryChecksum(const MathVec3 *points, u32 count);
// Checksum and geoset of the points collected last.
void TerrainGeometryBuild(HGrGeoset *geoset, u32 *checksum, u32 *changed);
// A new index list 0 .. count - 1, rounded up to an even length (count 1 ..
// 16383).
u16 *TerrainSequentialIndices(u32 count);
// The chunks a world rect covers, within the window of loaded chunks.
void TerrainChunkRectOfWorldRect(const TerrainData *terrain, const MathRect &worldRect, TerrainRect *chunkRect);
// At terrain destruction: the collected points go.
void TerrainQueryShutdown();

// The parts of the altitude queries: a circle against an edge (the lowest z
// where it crosses into *best), a triangle (flags 1 altitude, 2 normal;
// positions relative to the circle's centre), the cells of one chunk, a
// box of a chunk (1 when it overlaps; *covered when the circle holds it
// whole, its peak then folded into *altitude), and the drawn triangles of
// one chunk.
u32 TerrainEdgeCircle(const MathVec3 &start, const MathVec3 &direction, float r, float *best);
u32 TerrainTriangleCircle(const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2, float r, u32 flags,
                          float *altitude, MathVec3 *normal);
u32 TerrainChunkGridAltitude(const TerrainData *terrain, const TerrainCoord &chunk, const MathVec3 &circle, float r,
                             const TerrainRect &vertexRect, u32 flags, float *altitude, MathVec3 *normal);
u32 TerrainBoxCircle(const TerrainData *terrain, const ITerrain::Chunk *chunk, u32 box, const MathVec3 &circle,
                     float r, float *altitude, u32 *covered);
u32 TerrainChunkMeshAltitude(TerrainData *terrain, const TerrainCoord &coord, const MathVec3 &circle, float r,
                             const TerrainRect &vertexRect, float *altitude);

// Stand-ins until the segment and coordinate queries are built.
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
