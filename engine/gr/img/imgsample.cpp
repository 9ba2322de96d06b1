// Alpha sampling of DXT5 images straight from their blocks.
#include "engine/gr/img/imgsample.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/img/imgdxt.h"

// Takes the one texel that uv falls on, without blending neighbours, and decodes just that texel's
// block.
u8 ImgSampleDxt5(const void *bits, u32 format, const ImgDims &dims, const MathVec2 &uv) {
    ASSERT(bits);
    ASSERT(format == GR_FORMAT_DXT5);
    ASSERT(dims.x && dims.y);
    ASSERT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);

    // Coordinate 1 lands on the last texel: at width 8, 0.5 gives 3.5 and so texel 3, 1.0 gives 7.
    float fx = uv.x * (float)(dims.x - 1);
    float fy = uv.y * (float)(dims.y - 1);
    u32 x = (u32)std::floor(fx);
    u32 y = (u32)std::floor(fy);
    if (x > dims.x - 1) // a float product may round up past the last texel
        x = dims.x - 1;
    if (y > dims.y - 1)
        y = dims.y - 1;

    u32 blocksPerRow = (dims.x + 3) / 4;
    // Blocks take 16 bytes with the alpha half first. Texel (6, 5) at width 10: block 1 + 1 * 3 =
    // 4, byte 64, code index 6.
    const ImgDxtAlphaBlock *block = (const ImgDxtAlphaBlock *)((const u8 *)bits + 16 * ((x / 4) + (y / 4) * (u64)blocksPerRow));
    u32 code = ImgDxtGetAlphaCode(*block, (y % 4) * 4 + (x % 4));
    u8 palette[8];
    ImgDxtBuildAlphaPalette(palette, block->alpha0, block->alpha1);
    return palette[code];
}
