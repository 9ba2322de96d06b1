// BMP files (one level, raw, RLE8 or bit fields) and DCX files (a container
// of PCX pages carrying a whole mip chain: page n is level n). Readers follow
// the probe-then-decode conventions of imgpcx.h.
#pragma once

#include "engine/gr/img/imgpcx.h"

constexpr u32 BMP_FILE_HEADER_BYTES = 14;
constexpr u32 BMP_INFO_HEADER_BYTES = 40;
constexpr u32 BMP_COMPRESSION_RAW = 0;
constexpr u32 BMP_COMPRESSION_RLE8 = 1;
constexpr u32 BMP_COMPRESSION_BITFIELDS = 3;

constexpr u32 DCX_SIGNATURE = 0x3ADE68B1;
constexpr u32 DCX_MAX_PAGES = 1024;

u32 ImgBmpProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);
u32 ImgBmpDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette);
// Decodes RLE8 data into a top-down level of `dims` (one byte per pixel);
// the data's first row is the image's last. Every pixel is written.
void ImgBmpDecodeRle8(u8 *dest, u32 destBpp, const ImgDims &dims, const u8 *source, u32 sourceBytes,
                      u32 sourceBpp);
// Encodes a top-down level of one byte per pixel as RLE8, last row first,
// into at most `capacity` bytes; returns the bytes written, or 0 when the
// encoding does not fit.
u32 ImgBmpEncodeRle8(u8 *dest, u32 capacity, const u8 *source, const ImgDims &dims);
// Sets `buffer` to the file; 0 when `levels` is not 1 or the format is not
// XRGB 8888, RGB 888, RGB 565, RGB 555 or P 8. With `rle` a P 8 image is
// written RLE8 when that is smaller than the raw file.
u32 ImgBmpWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels, u32 rle,
                CArray<u8> *buffer);
void **ImgBmpLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);

u32 ImgDcxProbe(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels);
u32 ImgDcxDecode(const void *data, u32 bytes, u32 format, const ImgDims &dims, u32 levels, void *const *levelBits,
                 u32 *palette);
// Sets `buffer` to the file; 0 when `levels` is outside 1 .. 1024 or a page
// cannot be written.
u32 ImgDcxWrite(void *const *levelBits, const u32 *palette, u32 format, const ImgDims &dims, u32 levels,
                CArray<u8> *buffer);
void **ImgDcxLoad(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);

// Bytes of levels 0 .. n - 1 together, saturated instead of wrapping.
u64 ImgCalcLevelsSize(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 n);
