// Draw batches: the back end's executor of DDI_CMD_DRAW_BATCH. The nested
// records of a batch become draw items, reordered by vertex format inside
// each group (at most four runs per group) and drawn pass by pass: for every
// pass of a shader the run of items that share it is drawn again, with
// textures, lights, vertex shader, constants, fixed render states and
// transforms set for each item through caches, one triangle-list draw call
// per item.
//
// Back-end command thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/grint.h"

struct Dx9Context;

// One draw of a batch.
struct Dx9DrawItem {
    const DdiCmdDrawGeometry *draw;     // nested record 23 or 24
    const DdiCmdSetTextureSet *textureSet; // last record 22 before it, or null
    const DdiCmdSetShader *shader;      // last record 25 before it, or null
    u32 dynamic;                        // vertices already in world space
    DxBufferAlloc *vertexAlloc;         // null: the item is not drawn
    DxBufferAlloc *indexAlloc;          // null: non-indexed draw
    u32 vertexCount;
    i32 next;                           // next item to draw, -1 at the end
};

// Lights of one kind a draw may use: the vertex-shader key counts each kind
// in three bits.
constexpr u32 DX9_BATCH_MAX_LIGHTS = 7;

// Draws a batch; 0 ok, 2 device lost, 3 busy (reset request), 4 no device.
u32 Dx9DrawBatch(Dx9Context *context, const DdiCmdDrawBatch &batch);
// Fills the item array for the batch; returns the index of the first item
// to draw, -1 when there is none.
i32 Dx9BuildDrawItems(Dx9Context *context, const DdiCmdDrawBatch &batch);
// The item array of the last batch built (tests and diagnostics).
const CArray<Dx9DrawItem> &Dx9GetDrawItems();

// Constant writes through the caches: a single register only when its words
// changed; a packed range (register | count << 16) within registers 0..52
// only when any differs, and a range reaching above 52 whole, always. A
// range past the adapter's registers is refused with a log line.
void Dx9SetVertexConstant(Dx9Context *context, u32 reg, const float *values);
void Dx9SetVertexConstants(Dx9Context *context, u32 regAndCount, const float *values);
void Dx9SetPixelConstant(Dx9Context *context, u32 reg, const float *values);
// The vertex-shader constant registers the adapter has (at least the cached 53).
u32 Dx9VertexConstantLimit(const Dx9Context *context);

// General 4x4 inverse (row-major) by cofactors. False, with the zero matrix,
// when the matrix is singular relative to the scale of its rows (so that
// mirrors and small uniform scales invert); NaNs count as singular.
bool Dx9MatrixInvert4x4(float out[16], const float in[16]);

// Folds one world-space clip plane (a, b, c, d; points with a positive side
// stay) into the projection, for devices that set no user clip planes: the
// plane, taken to clip space through the inverse of view x projection,
// becomes the depth column, so the near side of the volume is the plane.
// False, with the projection unchanged, when view x projection is singular.
bool Dx9FoldClipPlane(float projection[16], const float viewProjection[16], const float plane[4]);
