// Pixel format tables and single-value conversion.
#include "engine/gr/img/imgfmt.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Two constant tables indexed by format number drive this code: one holds names, bit counts and
// field widths, the other class flags. The simple getters assert the index and read one entry,
// while channel masks are built from the widths, lowest field first, with two formats set by hand.
// The search by masks rebuilds them for each candidate format. Colour conversion walks the same
// kind of widths twice, once to widen the source fields to 8 bits and once to narrow them into the
// destination layout.
struct FormatInfo {
    const char16_t *name;
    u32 bits;
    u32 alphaBits;
    u8 widths[4]; // blue, green, red, alpha
};

// Rows follow the GR_FORMAT_ numbering because the format value is the index, so a new format
// needs an entry at the same position here and in s_flags. A row with four zero widths has no
// packed layout to convert.
const FormatInfo s_formats[GR_FORMATS] = {
    {u"ARGB 8888", 32, 8, {8, 8, 8, 8}},
    {u"XRGB 8888", 32, 8, {8, 8, 8, 0}},
    {u"ARGB 4444", 16, 4, {4, 4, 4, 4}},
    {u"ARGB 1555", 16, 1, {5, 5, 5, 1}},
    {u"RGB 888", 24, 0, {8, 8, 8, 0}},
    {u"RGB 565", 16, 0, {5, 6, 5, 0}},
    {u"RGB 555", 16, 0, {5, 5, 5, 0}},
    {u"R 32F", 32, 0, {0, 0, 0, 0}},
    {u"AL 88", 16, 8, {0, 0, 8, 8}},
    {u"AL 44", 8, 4, {0, 0, 4, 4}},
    {u"AL 8", 8, 8, {0, 0, 8, 0}},
    {u"L 8", 8, 0, {0, 0, 8, 0}},
    {u"A 8", 8, 8, {0, 0, 0, 8}},
    {u"P 8", 8, 1, {0, 0, 0, 0}},
    {u"VU 88", 16, 0, {0, 0, 0, 0}},
    {u"DXT1", 4, 1, {0, 0, 0, 0}},
    {u"DXT2", 8, 4, {0, 0, 0, 0}},
    {u"DXT3", 8, 4, {0, 0, 0, 0}},
    {u"DXT4", 8, 4, {0, 0, 0, 0}},
    {u"DXT5", 8, 4, {0, 0, 0, 0}},
    {u"DXTA", 4, 4, {0, 0, 0, 0}},
    {u"DXTL", 8, 0, {0, 0, 0, 0}},
    {u"DXTN", 8, 0, {0, 0, 0, 0}},
};

// ARGB 8888, for example, is 0x0B2: packed colour 0x002, colour 0x010, alpha 0x020 and multi-level
// alpha 0x080.
const u32 s_flags[GR_FORMATS] = {
    0x0B2, 0x012, 0x0B2, 0x072, 0x012, 0x012, 0x012, 0x100, 0x1A4, 0x1A4, 0x1A4, 0x104,
    0x0A2, 0x078, 0x400, 0x071, 0x0B1, 0x0B1, 0x0B1, 0x0B1, 0x0A1, 0x011, 0x201,
};

enum { CH_BLUE, CH_GREEN, CH_RED, CH_ALPHA, CHANNELS };

// Widening of a w-bit field to 8 bits by bit replication.
u32 ChannelUp(u32 width, u32 v) {
    switch (width) {
        case 0:
            // An absent field reads as full, so RGB 565 becomes opaque and A 8 becomes white.
            return 255;
        case 1:
            return v ? 255 : 0;
        case 4:
            return v * 17;
        case 5:
            // The top bits refill the low ones, so both ends map exactly: 31 gives 248 | 7 = 255.
            return (v << 3) | (v >> 2);
        case 6:
            return (v << 2) | (v >> 4);
        case 8:
            return v;
        default:
            ASSERT_NO_VALID_CASE(width);
    }
}

// Narrowing of an 8-bit channel to w bits with rounding.
u32 ChannelDown(u32 width, u32 v) {
    switch (width) {
        case 0:
            return 0;
        case 1:
            return v >> 7;
        case 4:
        case 5:
        case 6:
            // Subtracting v >> width keeps the rounding in range. For 5 bits, 255 gives (255 - 7 +
            // 4) >> 3 = 31; without it, 259 >> 3 = 32 would spill into the next field.
            return (v - (v >> width) + (1u << (7 - width))) >> (8 - width);
        case 8:
            return v;
        default:
            ASSERT_NO_VALID_CASE(width);
    }
}

} // namespace

u32 ImgFmtClassify(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_flags[format];
}

u32 ImgFmtGetBitsPerPixel(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].bits;
}

u32 ImgFmtGetAlphaBits(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].alphaBits;
}

ImgDims &ImgFmtGetBlockDims(ImgDims &dims, u32 format) {
    ASSERT(format < GR_FORMATS);
    u32 size = (s_flags[format] & IMG_FMT_COMPRESSED) ? 4 : 1;
    dims.x = size;
    dims.y = size;
    return dims;
}

ImgFmtMasks &ImgFmtGetMasks(ImgFmtMasks &masks, u32 format) {
    ASSERT(format < GR_FORMATS);
    if (format == GR_FORMAT_AL8) {
        // One byte is both luminance and alpha.
        masks = {0, 0, 0xFF, 0xFF};
        return masks;
    }
    // The table's widths for VU 88 are zero and would yield empty masks.
    if (format == GR_FORMAT_VU88) {
        masks = {0, 0xFF00, 0xFF, 0};
        return masks;
    }
    const u8 *w = s_formats[format].widths;
    // An absent channel has width 0 and so mask 0. RGB 565 gives blue 0x1F, green 0x7E0 and red
    // 0xF800.
    masks.blue = (1u << w[CH_BLUE]) - 1;
    masks.green = ((1u << w[CH_GREEN]) - 1) << w[CH_BLUE];
    masks.red = ((1u << w[CH_RED]) - 1) << (w[CH_BLUE] + w[CH_GREEN]);
    masks.alpha = ((1u << w[CH_ALPHA]) - 1) << (w[CH_BLUE] + w[CH_GREEN] + w[CH_RED]);
    return masks;
}

u32 ImgFmtFindByMasks(const ImgFmtMasks &masks, bool luminance) {
    u32 wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        if (!(s_flags[format] & wanted))
            continue;
        ImgFmtMasks m;
        ImgFmtGetMasks(m, format);
        // XRGB 8888 and RGB 888 have equal masks, so the earlier XRGB 8888 is returned for both.
        if (m.blue == masks.blue && m.green == masks.green && m.red == masks.red && m.alpha == masks.alpha)
            return format;
    }
    return GR_FORMATS;
}

const char16_t *ImgFmtGetName(u32 format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].name;
}

u32 ImgFmtConvertColor(u32 destFormat, u32 sourceFormat, u32 value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    ASSERT(s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));

    // Unpack to 8-bit channels.
    u32 ch[CHANNELS];
    const u8 *sw = s_formats[sourceFormat].widths;
    u32 shift = 0;
    for (u32 c = 0; c < CHANNELS; ++c) {
        u32 field = (value >> shift) & ((1u << sw[c]) - 1);
        ch[c] = ChannelUp(sw[c], field);
        shift += sw[c];
    }
    // AL 8 has no alpha width, so the loop left 255 here; the shared byte replaces it.
    if (sourceFormat == GR_FORMAT_AL8)
        ch[CH_ALPHA] = ch[CH_RED];

    bool sourceLum = (s_flags[sourceFormat] & IMG_FMT_PACKED_LUMINANCE) != 0;
    bool destLum = (s_flags[destFormat] & IMG_FMT_PACKED_LUMINANCE) != 0;
    if (sourceLum && !destLum) {
        ch[CH_GREEN] = ch[CH_RED];
        ch[CH_BLUE] = ch[CH_RED];
    } else if (destLum && !sourceLum) {
        // A plain average without weights: pure red becomes 255 / 3 = 85.
        u32 grey = (ch[CH_RED] + ch[CH_GREEN] + ch[CH_BLUE]) / 3;
        ch[CH_RED] = ch[CH_GREEN] = ch[CH_BLUE] = grey;
    }

    // Pack into the destination fields.
    const u8 *dw = s_formats[destFormat].widths;
    u32 result = 0;
    shift = 0;
    for (u32 c = 0; c < CHANNELS; ++c) {
        // RGB 565 value 0xF800 converted to ARGB 8888 arrives here as red 255 and alpha 255,
        // giving 0xFFFF0000.
        result |= ChannelDown(dw[c], ch[c]) << shift;
        shift += dw[c];
    }
    return result;
}
