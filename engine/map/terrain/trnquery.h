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
// The segment and line queries are in trnline.cpp, the coordinate queries
// in trncoord.cpp.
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

// The drawn triangles of a chunk: the world points of triangle `triangle`
// of box `box`, and whether a box or a box's triangle is split in the box
// map.
void TerrainBoxTrianglePoints(const TerrainData *terrain, const TerrainCoord &chunk, u32 box, u32 triangle,
                              MathVec3 points[3]);
bool TerrainBoxIsSplit(const ITerrain::BoxMap *map, u32 box);
bool TerrainTriangleIsSplit(const ITerrain::BoxMap *map, u32 box, u32 triangle);

// --- Segments and lines (trnline.cpp)

// The first hit of the segment from `start` along the unit `direction` for
// *range (at most 40000.0) with the full-resolution ground (and, with the
// map flag TERRAIN_MAP_CLAMP_GROUND, the zero level inside the terrain); 1
// on a hit, *range then its distance.
u32 TerrainIntersectSegment(const TerrainData *terrain, const MathVec3 &start, const MathVec3 &direction,
                            float *range);
// The same between two points; *fraction the hit's fraction of the segment.
u32 TerrainIntersectSegmentSimple(const TerrainData *terrain, const MathVec3 &start, const MathVec3 &end,
                                  float *fraction);
// The profile of the drawn ground under the 2-D line from `from` to `to`,
// appended to *lineVertices; 1 when a profile was traced. A line that
// misses the terrain gives its two ends at height 0.
u32 TerrainQueryLine(TerrainData *terrain, const MathVec3 &from, const MathVec3 &to,
                     CArray<MathVec3> *lineVertices);
// The parts: the walk over chunks (fraction of the first hit at or after
// minFraction), one chunk's cells, and a plane.
u32 TerrainSegmentIntersect(const TerrainData *terrain, const MathVec3 &start, const MathVec3 &end,
                            float minFraction, float *fraction);
u32 TerrainChunkSegmentIntersect(const TerrainData *terrain, const TerrainCoord &chunk, const MathVec3 &start,
                                 const MathVec3 &end, float minFraction, float *fraction);
u32 TerrainPlaneSegment(const MathPlane &plane, const MathVec3 &start, const MathVec3 &end,
                        const MathVec3 &unitDirection, float minFraction, float *fraction);
// At terrain destruction: the line points go.
void TerrainLineShutdown();

// --- World points and the vertex grid (trncoord.cpp)

// The nearest vertex of a point; 0 when it lies more than half a step off
// the grid.
u32 TerrainGetCoord(const TerrainData *terrain, const MathVec2 &point, TerrainCoord *coord);
// The vertex rect (ends exclusive) covering a world rect whose centre is
// snapped to the 96-unit lattice, clamped to the terrain; with an
// alignment above 1 (a power of two) widened to multiples of it and kept
// within dims. `origin` (optional) gets the vertex of the snapped centre,
// `size` (optional) the unclamped vertex counts. 1 when the rect is not
// empty.
u32 TerrainGetVertexRect(const TerrainData *terrain, const MathRect &worldRect, u32 alignment,
                         TerrainRect *vertexRect, TerrainCoord *origin, TerrainDims *size);
// 1 when the chunk light map under the point is fully dark there.
u32 TerrainIsPointDark(TerrainData *terrain, const MathVec2 &point);
