// The DXT block codec: 16 ARGB 8888 texels to one compressed 4 x 4 block and
// back, for DXT1 to DXT5, DXTA and DXTL. The one place where blocks are made;
// every converter, filter and codec of the image library calls it.
//
// Texel i of a block lies at x = i mod 4, y = i div 4. All words are
// little-endian.
#pragma once

#include "engine/gr/img/imgfmt.h"

// Alpha encodings (`alphaEnc`). The encoder also takes 0: no alpha block,
// every texel opaque, premultiplied colour scaled by each texel's own alpha.
enum : u32 {
    DXT_ALPHA_NONE = 1,         // no alpha block; DXT1 keeps 1-bit alpha in the colour block
    DXT_ALPHA_EXPLICIT = 2,     // 16 alphas of 4 bits
    DXT_ALPHA_INTERPOLATED = 3, // two alphas and 3-bit codes
};

// Colour modes.
enum : u32 {
    DXT_COLOR_PLAIN = 0,         // the colour block holds the texel colour
    DXT_COLOR_PREMULTIPLIED = 1, // colour times alpha (DXT2, DXT4)
    DXT_COLOR_NORMALIZED = 2,    // alpha holds the brightest channel, colour scaled up by it (DXTL)
    DXT_COLOR_NONE = 3,          // no colour block (DXTA)
};

constexpr u32 DXT_BLOCK_TEXELS = 16;

// Colour block: two 5:6:5 colours (red in bits 11-15) and 2-bit indices.
struct ImgDxtColorBlock {
    u16 color0;
    u16 color1;
    u32 indices; // texel i in bits 2i..2i+1
};

// Interpolated alpha block: two alphas and 16 codes of 3 bits.
struct ImgDxtAlphaBlock {
    u8 alpha0;
    u8 alpha1;
    u8 indices[6]; // texel i in bits 3i..3i+2 of this 48-bit little-endian field
};

// Explicit alpha block: 16 alphas of 4 bits, texel i in bits 4i..4i+3.
struct ImgDxtExplicitAlphaBlock {
    u8 alphas[8];
};

static_assert(sizeof(ImgDxtColorBlock) == 8);
static_assert(sizeof(ImgDxtAlphaBlock) == 8);
static_assert(sizeof(ImgDxtExplicitAlphaBlock) == 8);

// The alpha encoding and colour mode of a block format (DXT1 .. DXTL; DXTN
// uses the DXT5 block with its channels moved and gives DXT5's pair).
void ImgDxtGetFormatParams(u32 format, u32 *alphaEnc, u32 *colorMode);

// Encodes 16 texels, which it may change. `out` receives the alpha part (two
// words) when there is one, then the colour part (two words); `outCount` the
// number of words written: 2 for DXT1 and DXTA, 4 for the others.
void ImgDxtEncodeBlock(u32 out[4], u32 *outCount, u32 texels[DXT_BLOCK_TEXELS], u32 alphaEnc, u32 colorMode);

// Decodes a block into 16 ARGB 8888 texels. For DXT_ALPHA_NONE the colour
// block is at the start, otherwise after the 8-byte alpha block.
void ImgDxtDecodeBlock(u32 texels[DXT_BLOCK_TEXELS], const void *block, u32 alphaEnc, u32 colorMode);

// The interpolated alpha block alone; decoding replaces only the alpha bytes.
void ImgDxtEncodeAlphaBlock(ImgDxtAlphaBlock *alphaBlock, const u32 texels[DXT_BLOCK_TEXELS]);
void ImgDxtDecodeAlphaBlock(u32 texels[DXT_BLOCK_TEXELS], const ImgDxtAlphaBlock *alphaBlock);

// The explicit alpha block alone; decoding replaces only the alpha bytes.
void ImgDxtEncodeExplicitAlpha(ImgDxtExplicitAlphaBlock *alphaBlock, const u32 texels[DXT_BLOCK_TEXELS]);
void ImgDxtDecodeExplicitAlpha(u32 texels[DXT_BLOCK_TEXELS], const ImgDxtExplicitAlphaBlock *alphaBlock);

// The colour block of 16 texels; a texel is opaque when its alpha >=
// threshold (128 for DXT1, 0 otherwise).
void ImgDxtEncodeColorBlock(u16 endpoints[2], u32 *indices, const u32 texels[DXT_BLOCK_TEXELS], u32 threshold);

// Solid blocks: the alpha block {alpha, alpha, codes 0} and the colour block
// that best stands for one 24-bit colour (0xRRGGBB).
void ImgDxtSolidAlphaBlock(ImgDxtAlphaBlock *alphaBlock, u32 alpha);
void ImgDxtSolidColorBlock(ImgDxtColorBlock *colorBlock, u32 rgb, bool threeColorAllowed);

// Decoder palettes, shared by every decoder of the library.
// Colour palette as ARGB 8888: entries 0..2 opaque; entry 3 opaque in
// four-colour mode, and in three-colour mode the average colour with alpha 0
// when `dxt1` is set, else 255.
void ImgDxtBuildColorPalette(u32 palette[4], const ImgDxtColorBlock &block, bool dxt1);
// The eight alpha values of an interpolated alpha block.
void ImgDxtBuildAlphaPalette(u8 palette[8], u32 alpha0, u32 alpha1);
// Code (0..7) of texel i of an interpolated alpha block.
inline u32 ImgDxtGetAlphaCode(const ImgDxtAlphaBlock &block, u32 texel) {
    u32 bit = 3 * texel;
    u32 byte = bit >> 3;
    u32 pair = block.indices[byte] | (byte + 1 < 6 ? (u32)block.indices[byte + 1] << 8 : 0u);
    return (pair >> (bit & 7)) & 7;
}

// Four-character codes as stored little-endian in image files ('DXT1' ...).
inline u32 ImgFourCc(char a, char b, char c, char d) {
    return (u32)(u8)a | (u32)(u8)b << 8 | (u32)(u8)c << 16 | (u32)(u8)d << 24;
}

// The DXT format a file's four-character code names, or GR_FORMATS for none.
u32 ImgDxtFormatFromFourCc(u32 fourCC);
// The four-character code of a DXT format (asserts on any other format).
u32 ImgDxtFourCcFromFormat(u32 format);
