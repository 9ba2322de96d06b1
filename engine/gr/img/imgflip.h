// Image flipping: mirrors every level of an image left to right, top to
// bottom or both, in place and in the image's own format. Packed texels are
// moved as units; DXT blocks change places and their per-texel fields are
// mirrored without decoding. Only levels that are neither (a DXT level with
// one side below a block and the other not) go through ARGB 8888.
//
// The work is done by flippers that register themselves before main, keyed by
// (flip kind, flipX, flipY). The flip kind is the bits per pixel of a packed
// format (8, 16, 24, 32) or the block kind of a DXT format (0 to 3).
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// Texel dims of a DXT block.
constexpr u32 DXT_BLOCK_CX = 4;
constexpr u32 DXT_BLOCK_CY = 4;

// DXT block kinds, by the per-texel fields of their blocks.
enum : u32 {
    IMG_FLIP_KIND_DXT1 = 0, // 8 bytes: colour indices
    IMG_FLIP_KIND_DXT3 = 1, // 16 bytes: 4-bit alphas, colour indices (DXT2, DXT3)
    IMG_FLIP_KIND_DXT5 = 2, // 16 bytes: 3-bit alpha codes, colour indices (DXT4, DXT5, DXTL)
    IMG_FLIP_KIND_DXTA = 3, // 8 bytes: 3-bit alpha codes
};

// Registered flipper: mirrors one level in place. `pitch` is the distance in
// bytes from one row (for DXT, one row of blocks) to the next.
class CImgFlipper {
public:
    CImgFlipper(u32 flipKind, u32 flipX, u32 flipY);
    virtual ~CImgFlipper() = default;
    CImgFlipper(const CImgFlipper &) = delete;
    CImgFlipper &operator=(const CImgFlipper &) = delete;

    virtual void Flip(void *data, const ImgDims *dims, u32 pitch) const = 0;

    static u32 HashKey(u32 flipKind, u32 flipX, u32 flipY);

    u32 m_flipKind;
    u32 m_flipX;
    u32 m_flipY;
    CHashLink m_link;
};

// The registered flipper for a key, or null.
const CImgFlipper *ImgFlipFindFlipper(u32 flipKind, u32 flipX, u32 flipY);

// Mirrors levels 0 .. levelCount - 1 of an image (`levels[0]` the largest,
// every level packed) whose level 0 measures width x height. flipX and flipY
// are each 0 or 1. DXTN cannot be flipped.
void ImgFlip(void *const *levels, u32 format, u32 width, u32 height, u32 levelCount, u32 flipX, u32 flipY);

// Mirror the texels of a level smaller than one block in both directions
// inside its single block; the texels outside dims and the endpoints keep
// every bit.
void ImgFlipBlockDxt1(void *block, const ImgDims &dims, u32 flipX, u32 flipY);
void ImgFlipBlockDxt3(void *block, const ImgDims &dims, u32 flipX, u32 flipY);
void ImgFlipBlockDxt5(void *block, const ImgDims &dims, u32 flipX, u32 flipY);
void ImgFlipBlockDxta(void *block, const ImgDims &dims, u32 flipX, u32 flipY);
