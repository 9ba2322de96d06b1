// Level calculations: how many mip levels a size has and how many bytes a
// level of a format takes. Sizes are formed in 64 bits and never silently
// cut: a level that does not fit 32 bits is refused.
#pragma once

#include "engine/gr/img/imgfmt.h"

// Levels of the full chain down to 1 x 1 (see the rounding rule in the
// source). Both dims must be non-zero.
u32 ImgCalcLevelCount(const ImgDims &dims);

// Exact bytes of one level: its texel dims rounded up to whole blocks, times
// bits per pixel, over 8. Never truncated.
u64 ImgCalcLevelSize64(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 level);
u64 ImgCalcFormatLevelSize64(u32 format, const ImgDims &dims, u32 level);

// The same as a u32; asserts that the size fits 32 bits. For sizes of levels
// that exist (or are about to be allocated) this always holds.
u32 ImgCalcLevelSize(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 level);
u32 ImgCalcFormatLevelSize(u32 format, const ImgDims &dims, u32 level);
