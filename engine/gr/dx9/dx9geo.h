// Geometry upload: before a draw record of a batch is drawn its vertices and
// indices must sit in Direct3D buffers. Geosets are converted and uploaded
// once per device and kept in a cache by geoset id; skinned geosets the
// vertex shader cannot skin are transformed on the CPU on every draw, and
// materials that ask for sorted transparency get their triangles sorted back
// to front on every draw. Dynasets are written afresh on every draw. All
// storage comes from the buffer allocator (dx9buffer.h); renderer data comes
// through the callback table.
//
// Contract for the draw batch: each prepare call fills its outputs and
// returns true when the draw can go ahead; false (an allocation or a lock
// failed, or there is nothing to draw) means skip the draw. A null index
// allocation with true means a non-indexed draw. Vertex allocations carry
// their back-end vertex format in `fvf`; `dynamic` tells whether the
// vertices are already in world space (skinned on the CPU, or transformed by
// the dynaset), so that the batch sets identity world transforms.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/grint.h"

struct Dx9Context;


// Material flags that sort a draw's triangles back to front by the nearest,
// the summed or the farthest vertex distance.
enum : u32 {
    DX9_MATERIAL_SORT_NEAREST = 0x20000,
    DX9_MATERIAL_SORT_SUM = 0x40000,
    DX9_MATERIAL_SORT_FARTHEST = 0x80000,
    DX9_MATERIAL_SORT_MASK = 0xE0000,
};
// Shader flags that widen the uploaded vertex format.
enum : u32 {
    DX9_SHADER_LIT = 0x80000,
    DX9_SHADER_NORMALS = 0x100000,
    DX9_SHADER_TANGENT_FRAME = 0x200000,
};

bool Dx9PrepareGeoset(Dx9Context *context, u32 shaderFlags, const DdiCmdDrawGeometry &record, u32 *dynamic, u32 *fvf,
                      DxBufferAlloc **vertexAlloc, DxBufferAlloc **indexAlloc, u32 *vertexCount);
bool Dx9PrepareDynaset(Dx9Context *context, const DdiCmdDrawGeometry &record, u32 *dynamic, u32 *fvf,
                       DxBufferAlloc **vertexAlloc, DxBufferAlloc **indexAlloc, u32 *vertexCount);

// The renderer released geoset `id` on this device: its cached buffers die
// at the next frame end. An unknown id does nothing.
void Dx9ReleaseGeosetIndices(Dx9Context *context, u32 id);
void Dx9ReleaseGeosetVertices(Dx9Context *context, u32 id);

// The order of triangles (three 16-bit indices each) by key, farthest first;
// equal keys by their indices, ascending. Fewer than two triangles stay.
void Dx9SortTriangles(u16 *indices, u32 indexCount, const float *distances, u32 vertexCount, u32 materialFlags);
