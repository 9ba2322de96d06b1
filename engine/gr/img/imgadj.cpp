// Colour adjustment and the registry of colour adjusters.
//
// The matrix is turned into 16.16 fixed point once per call; per texel the
// work is integer multiply-adds with table-based widening and narrowing. DXT1
// to DXT5 blocks are adjusted on their two colour endpoints without decoding;
// only DXTL is decoded and encoded again.
#include "engine/gr/img/imgadj.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "engine/gr/img/imgconv.h"
#include "engine/gr/img/imgdxt.h"

namespace {

// The registry; it is set up before any adjuster registers and destroyed
// after the last one has unlinked itself.
CHashDecl<ImgColorAdjuster, &ImgColorAdjuster::m_link> s_colorAdjusters VX_INIT_PRIORITY(VX_INIT_ENGINE - 1);

// The grey-axis space of the hue operation: row 2 is the grey axis, rows 0
// and 1 span the colour plane around it. The way back is the transpose.
const ImgAdjMatrix ADJ_TO_GREY_AXIS = {{
    0.707107f, 0.0f, -0.707107f, 0.0f,      //
    -0.408248f, 0.816497f, -0.408248f, 0.0f, //
    0.57735f, 0.57735f, 0.57735f, 0.0f,      //
}};
// The rows above are orthonormal, so the transpose undoes them: grey (100, 100, 100) becomes about
// (0, 0, 173.2) and returns as 100 in each channel. A change to one table needs the matching
// change in the other, or even a neutral hue step shifts colours.
const ImgAdjMatrix ADJ_FROM_GREY_AXIS = {{
    0.707107f, -0.408248f, 0.57735f, 0.0f,  //
    0.0f, 0.816497f, 0.57735f, 0.0f,        //
    -0.707107f, -0.408248f, 0.57735f, 0.0f, //
}};

// One channel of the fixed-point matrix: row `row` applied to (b, g, r),
// clamped to 0 .. 0xFFFFFF and scaled back to 0 .. 255. Formed in 64 bits so
// that large entries clamp instead of wrapping.
inline u32 AdjustChannel(const int *m, u32 row, u32 b, u32 g, u32 r) {
    // The offset e[3] is added without a factor because it is already 16.16, like the products of
    // a 16.16 entry and an 8-bit channel.
    const int *e = m + 4 * row;
    i64 v = (i64)e[0] * b + (i64)e[1] * g + (i64)e[2] * r + e[3];
    // 0xFFFFFF is the largest sum whose integer part is still 255. An entry of 2.0 on channel 200
    // gives 400 * 65536, which is cut to this and returns 255.
    if (v > 0xFFFFFF)
        v = 0xFFFFFF;
    // Must come before the unsigned cast: a sum of -65536 would otherwise return 0xFFFFFFFF and
    // spill into the neighbouring channels when the texel is packed.
    if (v < 0)
        v = 0;
    return (u32)(v >> 16);
}

// All three results are formed before any is stored, since every row reads the old blue, green and
// red.
inline void AdjustBgr(const int *m, u32 &b, u32 &g, u32 &r) {
    u32 nb = AdjustChannel(m, 0, b, g, r);
    u32 ng = AdjustChannel(m, 1, b, g, r);
    u32 nr = AdjustChannel(m, 2, b, g, r);
    b = nb;
    g = ng;
    r = nr;
}

inline u32 BlockCount(const ImgDims &dims) {
    // Partial blocks count as whole ones: 5 x 1 texels take 2 blocks, and the 2 x 2 and 1 x 1
    // levels at the end of a mip chain take one each. A zero dimension gives no blocks.
    return ((dims.x + 3) / 4) * ((dims.y + 3) / 4);
}

inline u64 TexelCount(const ImgDims &dims) {
    // The cast widens before the multiplication; 65536 x 65536 texels would wrap to 0 in 32 bits.
    // The loops count down from this value, so an empty level does nothing.
    return (u64)dims.x * dims.y;
}

// A 5:6:5 colour through the matrix.
inline u16 Adjust565(const int *m, u16 c) {
    // Widened to 8 bits first, because the matrix offsets are in 8-bit units and green has one bit
    // more than blue and red.
    u32 b = ImgUp5(c & 0x1F);
    u32 g = ImgUp6((c >> 5) & 0x3F);
    u32 r = ImgUp5(c >> 11);
    AdjustBgr(m, b, g, r);
    return (u16)(ImgDn5(r) << 11 | ImgDn6(g) << 5 | ImgDn5(b));
}

// Colour block of DXT2 to DXT5: always four-colour. Equal endpoints make
// every index 0; swapped endpoints swap indices 0/1 and 2/3.
void AdjustColorBlockFourColor(const int *m, u8 *colorBlock) {
    ImgDxtColorBlock block;
    memcpy(&block, colorBlock, sizeof(block));
    u16 p = Adjust565(m, block.color0);
    u16 q = Adjust565(m, block.color1);
    // The larger value goes first, so the stored endpoints keep the four-colour order even for a
    // reader that takes the mode from their comparison.
    block.color0 = p > q ? p : q;
    block.color1 = p > q ? q : p;
    // Each index has two bits. Flipping the low bit of all sixteen exchanges 0 with 1 and 2 with
    // 3, which undoes the endpoint exchange: index byte 0xE4 (3, 2, 1, 0 from the top) becomes
    // 0xB1 (2, 3, 0, 1).
    if (p == q)
        block.indices = 0;
    else if (p < q)
        block.indices ^= 0x55555555u;
    memcpy(colorBlock, &block, sizeof(block));
}

// DXT1 colour block: keeps its mode, so transparent texels stay transparent.
void AdjustColorBlockDxt1(const int *m, u8 *colorBlock) {
    ImgDxtColorBlock block;
    memcpy(&block, colorBlock, sizeof(block));
    // The order of the endpoints encodes the mode, so it has to be read before they are replaced.
    bool fourColor = block.color0 > block.color1;
    u16 p = Adjust565(m, block.color0);
    u16 q = Adjust565(m, block.color1);
    // In four-colour mode this is p < q, in three-colour mode p >= q: the exchange happens just
    // when the adjusted order would not express the old mode. Equal endpoints in three-colour mode
    // are exchanged too, which does no harm, as indices 0 and 1 then name the same colour.
    bool swapped = (p < q) != !fourColor;
    block.color0 = swapped ? q : p;
    block.color1 = swapped ? p : q;
    // Equal endpoints always read as three-colour mode, where index 3 is transparent. A
    // four-colour block whose endpoints collapse, for instance under a scale of 0, therefore gets
    // index 0 everywhere and stays opaque.
    if (p == q && fourColor) {
        block.indices = 0;
    } else if (swapped) {
        // In three-colour mode index 2 is the midpoint and 3 is transparent, so neither may
        // change. The inverted high bit of each index, shifted onto its low bit, flips the low bit
        // only where the high bit is 0: 0xE4 (3, 2, 1, 0) becomes 0xE1 (3, 2, 0, 1).
        if (fourColor)
            block.indices ^= 0x55555555u;
        else
            block.indices ^= ~block.indices >> 1 & 0x55555555u; // 0 <-> 1; 2 and 3 stay
    }
    memcpy(colorBlock, &block, sizeof(block));
}

// ---------------------------------------------------------------------------
// Adjusters

class CImgAdjArgb8888 : public ImgColorAdjuster {
public:
    using ImgColorAdjuster::ImgColorAdjuster;
    // The bytes lie in memory as blue, green, red and then the fourth byte, which is stepped over
    // and so keeps its value. That lets the same class serve ARGB8888 and XRGB8888.
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        for (u64 i = TexelCount(dims); i; --i, p += 4) {
            u32 b = p[0], g = p[1], r = p[2];
            AdjustBgr(fixedMatrix, b, g, r);
            p[0] = (u8)b;
            p[1] = (u8)g;
            p[2] = (u8)r;
        }
    }
};

class CImgAdjRgb888 : public ImgColorAdjuster {
public:
    CImgAdjRgb888() : ImgColorAdjuster(GR_FORMAT_RGB888) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        // Texels are three bytes apart with no padding between rows; the whole level is walked as
        // one run.
        for (u64 i = TexelCount(dims); i; --i, p += 3) {
            u32 b = p[0], g = p[1], r = p[2];
            AdjustBgr(fixedMatrix, b, g, r);
            p[0] = (u8)b;
            p[1] = (u8)g;
            p[2] = (u8)r;
        }
    }
};

// 16-bit texels: widen, adjust, narrow; PACK receives the texel and the
// adjusted channels.
template <class UNPACK, class PACK>
void Adjust16(void *levelBits, const ImgDims &dims, const int *m, UNPACK unpack, PACK pack) {
    u8 *p = (u8 *)levelBits;
    for (u64 i = TexelCount(dims); i; --i, p += 2) {
        u16 v;
        // Copied bytewise, so the level needs no 16-bit alignment.
        memcpy(&v, p, sizeof(v));
        u32 b, g, r;
        unpack(v, b, g, r);
        AdjustBgr(m, b, g, r);
        // The old texel is passed along with the new channels so that pack can carry over its
        // alpha bits; formats without alpha ignore it.
        v = (u16)pack(v, b, g, r);
        memcpy(p, &v, sizeof(v));
    }
}

class CImgAdjArgb4444 : public ImgColorAdjuster {
public:
    CImgAdjArgb4444() : ImgColorAdjuster(GR_FORMAT_ARGB4444) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        Adjust16(
            levelBits, dims, fixedMatrix,
            [](u32 v, u32 &b, u32 &g, u32 &r) {
                b = ImgUp4(v & 0xF);
                g = ImgUp4((v >> 4) & 0xF);
                r = ImgUp4((v >> 8) & 0xF);
            },
            [](u32 v, u32 b, u32 g, u32 r) { return (v & 0xF000) | ImgDn4(r) << 8 | ImgDn4(g) << 4 | ImgDn4(b); });
    }
};

class CImgAdjArgb1555 : public ImgColorAdjuster {
public:
    CImgAdjArgb1555() : ImgColorAdjuster(GR_FORMAT_ARGB1555) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        // The single alpha bit, 0x8000, is taken from the old texel, so cut-out texels stay as
        // they were.
        Adjust16(
            levelBits, dims, fixedMatrix,
            [](u32 v, u32 &b, u32 &g, u32 &r) {
                b = ImgUp5(v & 0x1F);
                g = ImgUp5((v >> 5) & 0x1F);
                r = ImgUp5((v >> 10) & 0x1F);
            },
            [](u32 v, u32 b, u32 g, u32 r) { return (v & 0x8000) | ImgDn5(r) << 10 | ImgDn5(g) << 5 | ImgDn5(b); });
    }
};

class CImgAdjRgb565 : public ImgColorAdjuster {
public:
    CImgAdjRgb565() : ImgColorAdjuster(GR_FORMAT_RGB565) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        Adjust16(
            levelBits, dims, fixedMatrix,
            [](u32 v, u32 &b, u32 &g, u32 &r) {
                b = ImgUp5(v & 0x1F);
                g = ImgUp6((v >> 5) & 0x3F);
                r = ImgUp5(v >> 11);
            },
            [](u32, u32 b, u32 g, u32 r) { return ImgDn5(r) << 11 | ImgDn6(g) << 5 | ImgDn5(b); });
    }
};

class CImgAdjRgb555 : public ImgColorAdjuster {
public:
    CImgAdjRgb555() : ImgColorAdjuster(GR_FORMAT_RGB555) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        // Same channel layout as ARGB1555, but the top bit is not carried over: it is written as
        // 0.
        Adjust16(
            levelBits, dims, fixedMatrix,
            [](u32 v, u32 &b, u32 &g, u32 &r) {
                b = ImgUp5(v & 0x1F);
                g = ImgUp5((v >> 5) & 0x1F);
                r = ImgUp5((v >> 10) & 0x1F);
            },
            [](u32, u32 b, u32 g, u32 r) { return ImgDn5(r) << 10 | ImgDn5(g) << 5 | ImgDn5(b); });
    }
};

class CImgAdjAl88 : public ImgColorAdjuster {
public:
    CImgAdjAl88() : ImgColorAdjuster(GR_FORMAT_AL88) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        // The luminance is spread over three equal channels, so a matrix that treats them
        // differently still has an effect, and the luma of the result is stored. Doubling only red
        // turns 100 into (100, 100, 200) and then into 122. Alpha in the high byte is kept.
        Adjust16(
            levelBits, dims, fixedMatrix,
            [](u32 v, u32 &b, u32 &g, u32 &r) { b = g = r = v & 0xFF; },
            [](u32 v, u32 b, u32 g, u32 r) { return (v & 0xFF00) | ImgAdjLuma(r, g, b); });
    }
};

class CImgAdjAl44 : public ImgColorAdjuster {
public:
    CImgAdjAl44() : ImgColorAdjuster(GR_FORMAT_AL44) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        for (u64 i = TexelCount(dims); i; --i, ++p) {
            u32 b, g, r;
            // Luminance is the low nibble; the high nibble is alpha and is merged back unchanged
            // below.
            b = g = r = ImgUp4(*p & 0xF);
            AdjustBgr(fixedMatrix, b, g, r);
            *p = (u8)((*p & 0xF0) | ImgDn4(ImgAdjLuma(r, g, b)));
        }
    }
};

// AL 8 and L 8: for AL 8 the byte is luminance and alpha at once, so its
// alpha changes too.
class CImgAdj8 : public ImgColorAdjuster {
public:
    using ImgColorAdjuster::ImgColorAdjuster;
    // The result always fits the byte: with all channels at their limit of 255 the weighted sum is
    // 65793 * 255 = 0xFFFFFF, which shifts down to 255.
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        for (u64 i = TexelCount(dims); i; --i, ++p) {
            u32 b, g, r;
            b = g = r = *p;
            AdjustBgr(fixedMatrix, b, g, r);
            *p = (u8)ImgAdjLuma(r, g, b);
        }
    }
};

class CImgAdjDxt1 : public ImgColorAdjuster {
public:
    CImgAdjDxt1() : ImgColorAdjuster(GR_FORMAT_DXT1) {}
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        for (u32 i = BlockCount(dims); i; --i, p += 8)
            AdjustColorBlockDxt1(fixedMatrix, p);
    }
};

// DXT2 to DXT5: the colour block after the alpha block; DXT2 and DXT4
// endpoints are adjusted as stored (premultiplied).
class CImgAdjDxt5 : public ImgColorAdjuster {
public:
    using ImgColorAdjuster::ImgColorAdjuster;
    // Blocks are 16 bytes with the alpha in the first 8, hence the offset of 8 to reach the
    // endpoints; alpha is never read or written.
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        for (u32 i = BlockCount(dims); i; --i, p += 16)
            AdjustColorBlockFourColor(fixedMatrix, p + 8);
    }
};

class CImgAdjDxtl : public ImgColorAdjuster {
public:
    CImgAdjDxtl() : ImgColorAdjuster(GR_FORMAT_DXTL) {}
    // Decoding and encoding is lossy, so repeated adjustments add up their errors, and even a
    // neutral matrix may change texels.
    void Adjust(void *levelBits, const ImgDims &dims, const int fixedMatrix[12]) const override {
        u8 *p = (u8 *)levelBits;
        for (u32 i = BlockCount(dims); i; --i, p += 16) {
            u32 texels[DXT_BLOCK_TEXELS];
            ImgDxtDecodeBlock(texels, p, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NORMALIZED);
            // Only the low 24 bits are replaced; the encoder gets the decoded alpha in the top
            // byte.
            for (u32 &t : texels) {
                u32 b = t & 0xFF, g = (t >> 8) & 0xFF, r = (t >> 16) & 0xFF;
                AdjustBgr(fixedMatrix, b, g, r);
                t = (t & 0xFF000000u) | r << 16 | g << 8 | b;
            }
            u32 words[4];
            // Restarted for every block, since the encoder reports through it how many words it
            // wrote. Four words are exactly the 16 bytes that are copied back over the source
            // block.
            u32 wordCount = 0;
            ImgDxtEncodeBlock(words, &wordCount, texels, DXT_ALPHA_INTERPOLATED, DXT_COLOR_NORMALIZED);
            ASSERT(wordCount == 4);
            memcpy(p, words, sizeof(words));
        }
    }
};

// The 17 adjusters, registered in format order.
CImgAdjArgb8888 s_adjArgb8888 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_ARGB8888};
CImgAdjArgb8888 s_adjXrgb8888 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_XRGB8888};
CImgAdjArgb4444 s_adjArgb4444 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjArgb1555 s_adjArgb1555 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjRgb888 s_adjRgb888 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjRgb565 s_adjRgb565 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjRgb555 s_adjRgb555 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjAl88 s_adjAl88 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjAl44 s_adjAl44 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdj8 s_adjAl8 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_AL8};
CImgAdj8 s_adjL8 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_L8};
CImgAdjDxt1 s_adjDxt1 VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgAdjDxt5 s_adjDxt2 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_DXT2};
CImgAdjDxt5 s_adjDxt3 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_DXT3};
CImgAdjDxt5 s_adjDxt4 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_DXT4};
CImgAdjDxt5 s_adjDxt5 VX_INIT_PRIORITY(VX_INIT_ENGINE){GR_FORMAT_DXT5};
CImgAdjDxtl s_adjDxtl VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace

ImgColorAdjuster::ImgColorAdjuster(u32 format) : m_format(format) {
    ASSERT(!((unsigned_ptr)this & 3));
    // The key given here and m_format must stay equal, because the lookup hashes the format and
    // compares it with that member. Changing m_format afterwards would make the adjuster
    // unfindable.
    s_colorAdjusters.HashAdd(this, format);
}

const ImgColorAdjuster *ImgAdjFindAdjuster(u32 format) {
    return s_colorAdjusters.HashFindById(format, &ImgColorAdjuster::m_format);
}

void ImgAdjMatrixIdentity(ImgAdjMatrix &matrix) {
    // Entries 0, 5 and 10 are the diagonal of the three rows of four.
    for (u32 i = 0; i < 12; ++i)
        matrix.m[i] = (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f;
}

void ImgAdjMatrixConcat(const ImgAdjMatrix &first, ImgAdjMatrix &second) {
    const float *f = first.m;
    const float *s = second.m;
    // Built apart and copied at the end, because second is read for every entry. This also allows
    // first and second to be the same matrix.
    ImgAdjMatrix result;
    for (u32 row = 0; row < 3; ++row) {
        for (u32 col = 0; col < 4; ++col) {
            // Both matrices have an implied last row (0, 0, 0, 1), so only the offset column takes
            // in the offset of first. With first scaling by 2 and second adding 10, the result is
            // 2x + 20.
            float v = f[4 * row] * s[col] + f[4 * row + 1] * s[4 + col] + f[4 * row + 2] * s[8 + col];
            if (col == 3)
                v += f[4 * row + 3];
            result.m[4 * row + col] = v;
        }
    }
    second = result;
}

void ImgAdjChannelBrightnessContrast(float blueBrightness, float greenBrightness, float redBrightness,
                                     float contrast, ImgAdjMatrix &matrix) {
    const float brightness[3] = {blueBrightness, greenBrightness, redBrightness};
    ImgAdjMatrix own = {};
    for (u32 row = 0; row < 3; ++row) {
        own.m[5 * row] = contrast;
        // Contrast 1 and brightness 0 give offset 0. Contrast 2 gives -128, which leaves 128 where
        // it was (2 * 128 - 128), and brightness 0.25 adds 64.
        own.m[4 * row + 3] = (2.0f * brightness[row] + 1.0f - contrast) * 128.0f;
    }
    ImgAdjMatrixConcat(own, matrix);
}

void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix &matrix) {
    ImgAdjChannelBrightnessContrast(brightness, brightness, brightness, contrast, matrix);
}

void ImgAdjChannelScale(float blue, float green, float red, ImgAdjMatrix &matrix) {
    ImgAdjMatrix own = {};
    own.m[0] = blue;
    own.m[5] = green;
    own.m[10] = red;
    ImgAdjMatrixConcat(own, matrix);
}

void ImgAdjHueSaturation(float hue, float saturation, float luminance, ImgAdjMatrix &matrix) {
    // Saturation scales both sine and cosine, so one 2 x 2 block rotates and scales the colour
    // plane. At 0 only the grey axis is left, and (30, 60, 90) becomes about 60 in each channel:
    // the plain mean, not the weighted luma.
    float c = saturation * cosf(hue);
    float s = saturation * sinf(hue);
    ImgAdjMatrix middle = {{
        c, s, 0.0f, 0.0f,  //
        -s, c, 0.0f, 0.0f, //
        0.0f, 0.0f, luminance, 0.0f,
    }};
    // Each call appends a step after those already in the matrix, so the order is into the
    // grey-axis space, change there, and back. Exchanging the calls would rotate about the wrong
    // axis.
    ImgAdjMatrixConcat(ADJ_TO_GREY_AXIS, matrix);
    ImgAdjMatrixConcat(middle, matrix);
    ImgAdjMatrixConcat(ADJ_FROM_GREY_AXIS, matrix);
}

void ImgAdjMatrixToFixed(const ImgAdjMatrix &matrix, int fixedMatrix[12]) {
    for (u32 i = 0; i < 12; ++i) {
        // Exact scaling by 2^16, then truncation; entries beyond the 32-bit
        // range saturate (NaN becomes 0).
        double v = (double)matrix.m[i] * 65536.0;
        // The range is tested before the cast, as converting an out-of-range double to int is
        // undefined. NaN fails both comparisons and then v == v, which leads it to the last
        // branch.
        if (v >= 2147483647.0)
            fixedMatrix[i] = INT_MAX;
        else if (v <= -2147483648.0)
            fixedMatrix[i] = INT_MIN;
        else if (v == v)
            fixedMatrix[i] = (int)v;
        else
            fixedMatrix[i] = 0;
    }
}

void ImgAdjApplyMatrix(void *const *levelBits, u32 format, const ImgDims &dims, u32 levels,
                       const ImgAdjMatrix *matrix) {
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levels);
    ASSERT(matrix);
    // The format must have a registered adjuster, as the result is used for every level without
    // another test.
    const ImgColorAdjuster *adj = ImgAdjFindAdjuster(format);
    ASSERT(adj);

    int fixedMatrix[12];
    // Converted once here, so all levels are adjusted with identical integers.
    ImgAdjMatrixToFixed(*matrix, fixedMatrix);

    ImgDims levelDims = dims;
    for (u32 level = 0; level < levels; ++level) {
        adj->Adjust(levelBits[level], levelDims, fixedMatrix);
        // Each side halves rounding down but stops at 1: 16 x 4 goes to 8 x 2, 4 x 1, 2 x 1 and 1
        // x 1. Without the stop the shorter side would reach 0 and the remaining levels would be
        // skipped.
        levelDims.x = levelDims.x > 1 ? levelDims.x >> 1 : 1;
        levelDims.y = levelDims.y > 1 ? levelDims.y >> 1 : 1;
    }
}
