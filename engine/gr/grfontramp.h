// Font colour ramps and effect converters. Text is rendered as 8-bit
// coverage and turned into glyph-page pixels through a ramp: a table that
// maps each coverage value to a finished pixel, shaped by the text colour
// and the font's four levels. Effects (bold, inversion, glow, drop shadows)
// are applied in that same pass by converters chosen per (bytes per pixel,
// effects). Ramps are cached across frames and aged out when unused.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/types.h"

constexpr u32 FONT_RAMP_NORMAL = 0;
constexpr u32 FONT_RAMP_BLENDED_BLACK = 256;
constexpr u32 FONT_RAMP_TABLES = 17;
// Frame ends without a lookup after which a ramp is freed.
constexpr u32 FONT_RAMP_MAX_AGE = 6001;

// Effect flags (text flags masked with FONT_EFFECT_MASK).
constexpr u32 FONT_EFFECT_BOLD = 0x01;
constexpr u32 FONT_EFFECT_INVERSE = 0x04;
constexpr u32 FONT_EFFECT_GLOW = 0x08;
constexpr u32 FONT_EFFECT_SHADOW_DOWN_RIGHT = 0x10;
constexpr u32 FONT_EFFECT_SHADOW_UP_LEFT = 0x20;
constexpr u32 FONT_EFFECT_SOFT_GLOW = 0x40;
constexpr u32 FONT_EFFECT_MASK = 0x7D;

struct CFntColor {
    u32 format;
    u32 color; // ARGB
    u8 levels[4];
    u32 m_ramp[FONT_RAMP_TABLES * 256];
    u32 age;
    CHashLink m_hashLink;
};

// Pixel converter used to build ramps: (format, ARGB 8888) -> pixel. The
// text builder installs it before each lookup; null restores the image
// library's conversion.
typedef u32 (*FntPixelConverter)(u32 format, u32 argb);
void FntColorSetConverter(FntPixelConverter converter);

// The ramp (table 0 of 17) of format, colour and levels L0..L3; built and
// cached on a miss. Every call makes the ramp young again.
const u32 *FntColorGet(u32 format, u32 color, const u8 levels[4]);
// all = 0: ages every ramp by one frame end and frees the old ones;
// all = 1: frees every ramp.
void FntColorAge(u32 all);
u32 FntColorGetCount();

struct FntDims {
    u32 w, h;
};

struct FntPos {
    u32 x, y;
};

class FntEffectConverter {
public:
    FntEffectConverter(u32 bytesPerPixel, u32 effects);
    virtual ~FntEffectConverter() = default;
    // Writes dims.w x dims.h pixels (dest advancing destPitch pixels a row)
    // from as many coverage bytes stored row after row.
    virtual void Convert(void *dest, u32 destPitch, const u8 *coverage, FntDims dims, const u32 *ramp) const = 0;

    u32 m_bytesPerPixel;
    u32 m_effects;
    CHashLink m_hashLink;
};

// Converts a band of coverage (one per mip level) into a page image at
// destPos of levels destWidth pixels wide.
void FontConvert(void *const *destLevels, FntPos destPos, u32 destWidth, const u8 *const *srcLevels,
                 FntDims bandDims, u32 levelCount, u32 effects, const u32 *ramp, u32 bytesPerPixel);
// The converter registered for (bytesPerPixel, effects), or null.
const FntEffectConverter *FntFindConverter(u32 bytesPerPixel, u32 effects);
