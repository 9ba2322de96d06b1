// The draw entry of the software Direct3D 9 device: the device checks a draw
// call, counts it and hands it here; the pipeline fetches the vertices from
// the device's streams, transforms them (fixed function or vertex program),
// rasterises into the device's targets and shades through the texture
// cascade.
//
// D3d9DrawDispatch is declared weak so that a build without the pipeline
// still links; the device then answers draws with D3DERR_NOTAVAILABLE instead
// of pretending to have drawn.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <vector>

class D3d9Device;

struct D3d9DrawCall {
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    bool indexed;
    // DrawPrimitive: first vertex. DrawIndexedPrimitive: base vertex index,
    // the vertex range the indices use, and the first index.
    UINT startVertex;
    INT baseVertexIndex;
    UINT minVertexIndex;
    UINT numVertices;
    UINT startIndex;
    // The UP variants: vertices (stream 0) and indices from the caller's
    // memory instead of the bound buffers; null otherwise.
    const void *userVertices;
    UINT userStride;
    const void *userIndices;
    D3DFORMAT userIndexFormat;
};

// Draws with the device's current state. D3D_OK, or a Direct3D error.
// Draws into 32-bit ARGB targets are queued (D3d9RasterQueue) and written
// together: the device and the resources flush them (D3d9RasterFlush)
// before they read a target or change or free a surface or texture.
__attribute__((weak)) HRESULT D3d9DrawDispatch(D3d9Device *device, const D3d9DrawCall &call);

struct D3d9SurfaceStore;

// Writes the pixels of the queued draws (D3d9RasterFlush) when the store is
// a target of theirs: before its pixels are read. Anything that changes or
// frees a store writes them in any case.
void D3d9DrawFlushTarget(const D3d9SurfaceStore *store);

// Queues a clear of a rectangle (inside both stores) of a 32-bit colour
// store and of its depth-stencil store (null: none) among the draws into
// them: the colour where clearColor, the depth and the stencil where asked
// and the store has them. False, with nothing done, when draws into these
// stores are not queued (other formats, a depth store that does not cover
// the colour store): the caller then clears at once.
bool D3d9DrawClear(D3d9SurfaceStore *color, D3d9SurfaceStore *depth, const RECT &rect, bool clearColor,
                   D3DCOLOR argb, bool clearZ, float z, bool clearStencil, DWORD stencil);

// The declaration Direct3D derives from a flexible vertex format, for a
// vertex program fed from SetFVF: POSITION0 FLOAT3 (POSITIONT0 FLOAT4 for
// XYZRHW, POSITION0 FLOAT4 for XYZW), BLENDWEIGHT0 FLOATn for the betas and,
// with a LASTBETA flag, BLENDINDICES0 UBYTE4 or D3DCOLOR for the last one,
// NORMAL0 FLOAT3, PSIZE0 FLOAT1, COLOR0 and COLOR1 D3DCOLOR and TEXCOORDn
// FLOATk (k from D3DFVF_TEXCOORDSIZEk), all on stream 0 in that order, with
// the end element. False for a format without a valid position or with more
// than eight texture sets.
bool D3d9DeclarationFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9> *elements);

// Vertices a primitive count of this type uses; 0 for an unknown type.
inline UINT D3d9PrimitiveVertexCount(D3DPRIMITIVETYPE type, UINT primitiveCount) {
    switch (type) {
    case D3DPT_POINTLIST:
        return primitiveCount;
    case D3DPT_LINELIST:
        return primitiveCount * 2;
    case D3DPT_LINESTRIP:
        return primitiveCount + 1;
    case D3DPT_TRIANGLELIST:
        return primitiveCount * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitiveCount + 2;
    }
    return 0;
}
