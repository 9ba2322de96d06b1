// Sampling the alpha of a DXT5 image at a texture coordinate without decoding
// the image.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/gr/img/imgfmt.h"

// Alpha of the DXT5 level at `bits` (dims) at uv, each coordinate in 0..1.
u8 ImgSampleDxt5(const void *bits, u32 format, const ImgDims &dims, const MathVec2 &uv);
