// TGA files of one level: colour-mapped, true-colour and grey images, raw or
// run-length encoded, with the version-2 footer. Pixels are stored as in
// memory (blue first, 16-bit values little-endian) and copied unchanged.
#pragma once

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpcx.h"

constexpr u32 TGA_HEADER_BYTES = 18;
constexpr u32 TGA_FOOTER_BYTES = 26;

// 1 when `data` is a TGA file this reader accepts (format, dims, levels 1).
u32 ImgTgaProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);

// Fills 256 palette entries from a colour map of `length` entries of `depth`
// bits (15, 16, 24 or 32) that starts at entry `first`; the others become
// opaque black.
void ImgTgaReadColorMap(u32 *palette, const void *mapData, u32 first, u32 length, u32 depth);

// Decodes the pixels of a probed file into level 0 and, when `palette` is
// given, its colour map. `levels` must be 1. Returns 0.
u32 ImgTgaDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels,
                 void *const *levelBits, u32 *palette);

// Probe and decode into a new image block (full chain, with its palette area
// for P 8; free with MEM_FREE); null when the data is refused. The entry for
// loading outside TGA data.
void **ImgTgaLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);

// Writes the image into `buffer` (its whole content), run-length encoded when
// that is smaller. 0 when `levels` is not 1 or the format is not one of
// ARGB 8888, ARGB 1555, RGB 888, RGB 555, L 8, A 8 and P 8.
u32 ImgTgaWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer);
