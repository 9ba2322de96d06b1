// PSD files: the merged image of Photoshop documents (8 bits per channel,
// raw or run-length encoded) is read; single-layer documents without
// compression are written. Beside it, the "raw" writer dumps a level's bytes
// without any header. Readers follow the probe-then-decode conventions of
// imgpcx.h.
#pragma once

#include "engine/gr/img/imgpcx.h"

constexpr u16 PSD_COMP_RAW = 0;
constexpr u16 PSD_COMP_RLE = 1;

u32 ImgPsdProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);
u32 ImgPsdDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette);
// Sets `buffer` to the file; 0 when `levels` is not 1 or the format is not
// ARGB 8888, RGB 888, L 8 or P 8.
u32 ImgPsdWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer);
void **ImgPsdLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);

// Sets `buffer` to exactly width x height x bits per pixel / 8 bytes of level
// 0; 0 when `levels` is not 1 or the format is paletted.
u32 ImgRawWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer);
