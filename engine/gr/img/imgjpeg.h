// JPEG writer: encodes one XRGB 8888 level as a baseline JPEG (JFIF, quality
// 95, chroma subsampled 2 x 2) into memory; used for screenshots. There is no
// JPEG reader.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"

constexpr u32 IMG_JPEG_QUALITY = 95;
// Largest width or height a JPEG frame header can hold.
constexpr u32 IMG_JPEG_MAX_DIM = 65535;

// Appends the JPEG file to `buffer` and returns 1; returns 0 and leaves the
// array unchanged for a format other than XRGB 8888, a level count other
// than 1, or dims that are 0 or above IMG_JPEG_MAX_DIM. The palette is not
// used. Level 0's rows run top first, packed (width x 4 bytes).
u32 ImgJpegWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                 CArray<u8> *buffer);
