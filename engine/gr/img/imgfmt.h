// Pixel formats: the 23 formats of the image library, their class flags, bit
// counts, block sizes, channel layouts and names, the conversion of one packed
// colour value between formats, and the format look-up from channel masks.
// Everything here is constant data and pure functions.
#pragma once

#include "base/rtl/types.h"

// A pixel format is a u32 below GR_FORMATS; GR_FORMATS also means "no format".
enum : u32 {
    GR_FORMAT_ARGB8888 = 0,
    GR_FORMAT_XRGB8888 = 1,
    GR_FORMAT_ARGB4444 = 2,
    GR_FORMAT_ARGB1555 = 3,
    GR_FORMAT_RGB888 = 4,
    GR_FORMAT_RGB565 = 5,
    GR_FORMAT_RGB555 = 6,
    GR_FORMAT_R32F = 7,
    GR_FORMAT_AL88 = 8,
    GR_FORMAT_AL44 = 9,
    GR_FORMAT_AL8 = 10,
    GR_FORMAT_L8 = 11,
    GR_FORMAT_A8 = 12,
    GR_FORMAT_P8 = 13,
    GR_FORMAT_VU88 = 14,
    GR_FORMAT_DXT1 = 15,
    GR_FORMAT_DXT2 = 16,
    GR_FORMAT_DXT3 = 17,
    GR_FORMAT_DXT4 = 18,
    GR_FORMAT_DXT5 = 19,
    GR_FORMAT_DXTA = 20,
    GR_FORMAT_DXTL = 21,
    GR_FORMAT_DXTN = 22,
    GR_FORMATS = 23,
};

// Class flags of ImgFmtClassify.
enum : u32 {
    IMG_FMT_COMPRESSED = 0x001,        // stored in 4x4 texel blocks
    IMG_FMT_PACKED_COLOR = 0x002,      // packed colour fields (ImgFmtConvertColor, ImgFmtFindByMasks)
    IMG_FMT_PACKED_LUMINANCE = 0x004,  // packed luminance fields
    IMG_FMT_PALETTED = 0x008,          // needs a 256-entry palette
    IMG_FMT_COLOR = 0x010,             // has colour channels
    IMG_FMT_ALPHA = 0x020,             // has alpha
    IMG_FMT_ALPHA_1BIT = 0x040,        // alpha is on or off
    IMG_FMT_ALPHA_MULTIBIT = 0x080,    // alpha has more than two levels
    IMG_FMT_LUMINANCE = 0x100,         // single-value data
    IMG_FMT_NORMAL_MAP = 0x200,        // normal map (DXTN)
    IMG_FMT_BUMP = 0x400,              // two-channel bump data (VU 88)
};

// Blit flags.
enum : u32 {
    GR_BLT_BLEND = 0x1,               // blend the source over the destination by source alpha
    GR_BLT_PRESERVE_DEST_ALPHA = 0x2, // keep the destination alpha
    GR_BLT_PRESERVE_DEST_RGB = 0x4,   // keep the destination colour
};

// Width and height of an image level, or of a format's storage block.
struct ImgDims {
    u32 x;
    u32 y;
};

// A rectangle of texels; x1 and y1 are exclusive.
struct ImgRect {
    u32 x0;
    u32 y0;
    u32 x1;
    u32 y1;
};

// Bit masks of a packed format's channels inside one pixel value.
struct ImgFmtMasks {
    u32 blue;
    u32 green;
    u32 red;
    u32 alpha;
};

u32 ImgFmtClassify(u32 format);
u32 ImgFmtGetBitsPerPixel(u32 format);
u32 ImgFmtGetAlphaBits(u32 format);
// {4, 4} for the block formats, {1, 1} for all others; returns `dims`.
ImgDims &ImgFmtGetBlockDims(ImgDims &dims, u32 format);
// The packed channel masks (all zero for formats without packed fields).
ImgFmtMasks &ImgFmtGetMasks(ImgFmtMasks &masks, u32 format);
// First format in table order with exactly these masks among the packed
// luminance (luminance true) or packed colour formats; GR_FORMATS when none.
u32 ImgFmtFindByMasks(const ImgFmtMasks &masks, bool luminance);
// Constant display name ("ARGB 8888", "DXT1" ...).
const char16_t *ImgFmtGetName(u32 format);
// One packed value from a packed colour or luminance format to another,
// through ARGB 8888.
u32 ImgFmtConvertColor(u32 destFormat, u32 sourceFormat, u32 value);
