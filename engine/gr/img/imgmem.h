// Image memory: one heap block per image (or six faces per cube image) that
// holds a null-terminated table of level pointers, an optional 1024-byte
// palette and the levels from the smallest to the largest.
//
//   [level table: levelSlots pointers][palette 1024, optional][level n-1] ... [level 0]
//
// levelSlots = max(12, levels + 5); each level starts 4-byte aligned. A
// `levels` argument of 0 (or above the full chain) means the full chain.
// Block sizes are computed in checked 64-bit arithmetic; a block that would
// not fit the heap's limit is refused (ImgMemCanAlloc tells beforehand, the
// allocation functions assert it).
#pragma once

#include "engine/gr/img/imgfmt.h"

// Bytes of one entry of a level table and of a cube's face table.
constexpr u32 IMG_MEM_SLOT_BYTES = sizeof(void *);
constexpr u32 IMG_MEM_PALETTE_BYTES = 1024;
constexpr u32 IMG_MEM_CUBE_FACES = 6;
constexpr u32 IMG_MEM_CUBE_TABLE_BYTES = IMG_MEM_CUBE_FACES * IMG_MEM_SLOT_BYTES;
// Validation accepts heap blocks up to this much larger than the layout.
constexpr u32 IMG_MEM_VALID_SLACK = 4096;

// Level table slots for a chain of `levels`.
u32 ImgMemCalcLevelSlots(u32 levels);

// Layout of one image block for exactly `levels` levels (no clamping). Returns
// false when the block (slots + palette + data) would reach the heap's limit;
// the out values are then meaningless.
bool ImgMemCalcLayout(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels, u32 levelSlots,
                      bool withPalette, u32 *slotBytes, u32 *paletteBytes, u32 *dataBytes);

// Whether an image (or cube) block of this shape can be allocated; readers of
// outside data test this before they allocate.
bool ImgMemCanAlloc(u32 format, const ImgDims &dims, u32 levels, bool withPalette);
bool ImgMemCanAllocCube(u32 format, const ImgDims &dims, u32 levels);

// Allocates a block; when `palette` is given for a paletted format it receives
// the palette's address (else null). Level data is not cleared.
void **ImgMemAllocBlocks(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels,
                         u32 **palette);
void **ImgMemAlloc(u32 format, const ImgDims &dims, u32 levels, u32 **palette);

// Allocates a cube block: a table of six face pointers, then six image blocks
// without palette. The result is the face table.
void ***ImgMemAllocCubeBlocks(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 levels);
void ***ImgMemAllocCube(u32 format, const ImgDims &dims, u32 levels);

// Changes the level count of a block whose new chain (`dims`, `levels`) keeps
// the old chain's small end. Returns the block to use from now on; when it is
// a new one the old one has been freed.
void **ImgMemResizeBlocks(void **bits, u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims,
                          u32 levels);
void **ImgMemResize(void **bits, u32 format, const ImgDims &dims, u32 levels);

// Whether a block has exactly the expected layout (never asserts on the block
// itself).
bool ImgMemIsValid(void *const *bits, u32 format, const ImgDims &dims, u32 levels, bool withPalette);
bool ImgMemIsValidCubeBlocks(void **const *bits, u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims,
                             u32 levels);
bool ImgMemIsValidCube(void **const *bits, u32 format, const ImgDims &dims, u32 levels);
