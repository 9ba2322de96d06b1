// Mesh services for indexed triangle meshes: triangle adjacency across
// edges, exact and with vertices welded by position (vertices that share a
// position but differ in attributes count as one).
//
// A mesh is a vertex buffer whose vertices start with their position
// {f32 x, y, z} and a u16 index list, three indices a triangle.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Triangle adjacency: for triangle t and its edge k (0: corners 0 to 1, 1:
// 1 to 2, 2: 2 to 0) at t * 3 + k, the triangle that has the same edge in
// the opposite direction, or -1.
struct MeshReduceAdjacency {
    CArray<i32> exact;  // by vertex index
    CArray<i32> welded; // by weld group
    // For every weld group of two or more vertices: its member count, then
    // its members (newest first).
    CArray<u16> weldGroups;
};

// Fills `result` for the mesh; vertices within `weldTolerance` of a group's
// first vertex join its weld group. 1 when some directed welded edge belongs
// to two triangles (a non-manifold or doubled surface), else 0. Every index
// must be below `vertexCount`.
u32 MeshReduceBuildAdjacency(u32 vertexSize, u32 vertexCount, const void *vertices, u32 indexCount,
                             const u16 *indices, float weldTolerance, MeshReduceAdjacency *result);

// Mesh reduction by edge collapse: every collapse moves one endpoint of an
// edge onto the other, so the result is an index list over the unchanged
// vertices. Costs follow the quadric error metric (area-weighted squared
// distances to the planes of the input faces) with constraint planes along
// open borders (weighted by `borderWeight`) and attribute seams
// (`seamWeight`) and, when the format has texture coordinates, by how far a
// collapse drags the first texture pair; a collapse that folds or squashes a
// face, in space or in texture space, costs four times as much; locked
// vertices never move. Vertices of one weld group move together, each onto
// the copy of the staying vertex with the nearest texture pair. `grFvf` is
// the renderer vertex format of the vertices (it gives their size and where
// their first texture pair lies). The surviving triangles are appended to `out` in input order
// and winding. Not reentrant.

// Collapses while the cheapest collapse costs less than `maxError`.
void MeshReduceToError(u32 grFvf, u32 vertexCount, const void *vertices, u32 indexCount, const u16 *indices,
                       u32 lockedCount, const u16 *locked, const MeshReduceAdjacency &adjacency, float maxError,
                       float borderWeight, float seamWeight, CArray<u16> *out);
// Performs at most (indexCount / 3 - targetTriangles) / 2 collapses.
void MeshReduceToCount(u32 grFvf, u32 vertexCount, const void *vertices, u32 indexCount, const u16 *indices,
                       u32 lockedCount, const u16 *locked, const MeshReduceAdjacency &adjacency,
                       u32 targetTriangles, float borderWeight, float seamWeight, CArray<u16> *out);
