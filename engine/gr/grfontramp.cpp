// Font colour ramps and effect converters.
#include "engine/gr/grfontramp.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Turns glyph coverage into coloured pixels by table lookup. A ramp holds the converted colour for
// each coverage value, once plain and sixteen times over black shadows of rising strength, and is
// cached by format, colour and levels. Effect converters register themselves in a second table
// when constructed; FontConvert finds one by pixel size and effect and runs it over each mip level
// with a ramp from the caller. Ramps age with each sweep and go when unused for too long, so
// callers must ask for them again regularly.
u32 ImageConverter(u32 format, u32 argb) {
    return ImgFmtConvertColor(format, 0, argb);
}

FntPixelConverter g_converter = ImageConverter;

CHashDecl<CFntColor, &CFntColor::m_hashLink> &Ramps() {
    static CHashDecl<CFntColor, &CFntColor::m_hashLink> ramps;
    if (!ramps.SlotCount())
        ramps.HashSetSlotCount(8);
    return ramps;
}

// A static inside the function is ready on first call, which matters because converters add
// themselves during static initialisation.
CHashDecl<FntEffectConverter, &FntEffectConverter::m_hashLink> &Converters() {
    static CHashDecl<FntEffectConverter, &FntEffectConverter::m_hashLink> converters;
    if (!converters.SlotCount())
        converters.HashSetSlotCount(8);
    return converters;
}

// A plain sum, so different colours can share a key: 0xFF102030 and 0xFF302010 do. The lookup in
// FntColorGet therefore compares all the fields.
u32 RampKey(u32 format, u32 color, const u8 levels[4]) {
    u32 key = format;
    for (u32 i = 0; i < 4; ++i)
        key += ((color >> (8 * i)) & 0xFF) + levels[i];
    return key;
}

u32 RampMin(u32 a, u32 b) {
    return a < b ? a : b;
}

u32 RampMax(u32 a, u32 b) {
    return a > b ? a : b;
}

// Colour runs through three anchors as coverage rises: a darker shade up to L1, the base colour at
// L2 and a brighter one from L3. Alpha climbs from 0 at L0 to the colour's own alpha at L1. Shade
// is at most base and base at most bright, so the unsigned differences do not wrap.
void BuildRamp(CFntColor *ramp) {
    const u32 L0 = ramp->levels[0], L1 = ramp->levels[1], L2 = ramp->levels[2], L3 = ramp->levels[3];
    const u32 base[3] = {ramp->color & 0xFF, (ramp->color >> 8) & 0xFF, (ramp->color >> 16) & 0xFF}; // B G R
    const u32 A0 = ramp->color >> 24;
    u32 shade[3], bright[3];
    // With L1 60, L2 240 and a base of 200, the shade is 50.
    for (u32 c = 0; c < 3; ++c) // a zero L2 would leave nothing to shade
        shade[c] = L2 ? base[c] * RampMin(L1, L2) / L2 : base[c];
    // Mixes in the stronger of the other two channels: a base of 90 beside a 120 gives (120 + 450)
    // / 3 = 190.
    bright[0] = RampMin(255, (RampMax(base[2], base[1]) + 5 * base[0]) / 3);
    bright[1] = RampMin(255, (RampMax(base[2], base[0]) + 5 * base[1]) / 3);
    bright[2] = RampMin(255, (RampMax(base[1], base[0]) + 5 * base[2]) / 3);

    u32 alpha[256], rgb[256][3];
    for (u32 i = 0; i < 256; ++i) {
        // The division is reached only for i strictly between L0 and L1, so the divisor is at
        // least 1. The same holds for the colour divisions below.
        alpha[i] = i <= L0 ? 0 : i >= L1 ? A0 : (i - L0) * A0 / (L1 - L0);
        for (u32 c = 0; c < 3; ++c) {
            if (i > L2)
                rgb[i][c] = i < L3 ? base[c] + (bright[c] - base[c]) * (i - L2) / (L3 - L2) : bright[c];
            else
                rgb[i][c] = i > L1 ? shade[c] + (base[c] - shade[c]) * (i - L1) / (L2 - L1) : shade[c];
        }
        ramp->m_ramp[FONT_RAMP_NORMAL + i] =
            g_converter(ramp->format, alpha[i] << 24 | rgb[i][2] << 16 | rgb[i][1] << 8 | rgb[i][0]);
    }
    // Table m shows text over a black shadow whose coverage is 16 * m, so shadow strength runs
    // from 0 to 240.
    for (u32 m = 0; m < 16; ++m) {
        const u32 k = 16 * m;
        u32 *table = ramp->m_ramp + FONT_RAMP_BLENDED_BLACK + 256 * m;
        for (u32 j = 0; j < 256; ++j) {
            // The transparencies of shadow and text multiply: two alphas of 128 leave t at 63 and
            // a at 192. Black adds no colour, so the text channel is only scaled by its share: 240
            // * 128 / 192 = 160.
            const u32 t = (255 - alpha[k]) * (255 - alpha[j]) / 255, a = 255 - t;
            // Both layers are fully transparent here, and a would be a zero divisor.
            if (t == 255) {
                table[j] = ramp->m_ramp[FONT_RAMP_NORMAL + j];
                continue;
            }
            u32 channel[3];
            for (u32 c = 0; c < 3; ++c)
                channel[c] = rgb[j][c] * alpha[j] / a;
            table[j] = g_converter(ramp->format, a << 24 | channel[2] << 16 | channel[1] << 8 | channel[0]);
        }
    }
}

} // namespace

// Ramps already cached keep the colours they were built with; only later builds use the new
// converter. Null restores the default.
void FntColorSetConverter(FntPixelConverter converter) {
    g_converter = converter ? converter : ImageConverter;
}

// The returned table belongs to the cache and lasts until FntColorAge deletes the ramp. Each
// request resets the age, which keeps a ramp in steady use alive.
const u32 *FntColorGet(u32 format, u32 color, const u8 levels[4]) {
    auto &ramps = Ramps();
    const u32 key = RampKey(format, color, levels);
    CFntColor *ramp = ramps.HashFind(key, [&](const CFntColor *r) {
        return r->format == format && r->color == color && !memcmp(r->levels, levels, 4);
    });
    if (!ramp) {
        ramp = new CFntColor();
        ramp->format = format;
        ramp->color = color;
        memcpy(ramp->levels, levels, 4);
        BuildRamp(ramp);
        ramps.HashAdd(ramp, key);
    }
    ramp->age = 0;
    return ramp->m_ramp;
}

void FntColorAge(u32 all) {
    auto &ramps = Ramps();
    CFntColor *next;
    for (CFntColor *ramp = ramps.Head(); ramp; ramp = next) {
        // Fetched first, because the ramp may be deleted below.
        next = ramps.Next(ramp);
        if (all || ++ramp->age >= FONT_RAMP_MAX_AGE) {
            ramp->m_hashLink.Unlink();
            delete ramp;
        }
    }
}

u32 FntColorGetCount() {
    u32 n = 0;
    for (CFntColor *ramp = Ramps().Head(); ramp; ramp = Ramps().Next(ramp))
        ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Effect converters

FntEffectConverter::FntEffectConverter(u32 bytesPerPixel, u32 effects)
    : m_bytesPerPixel(bytesPerPixel), m_effects(effects) {
    Converters().HashAdd(this, (effects << 2) ^ bytesPerPixel);
}

// Compares both fields as well, since distinct pairs can fold to the same key.
const FntEffectConverter *FntFindConverter(u32 bytesPerPixel, u32 effects) {
    return Converters().HashFind((effects << 2) ^ bytesPerPixel, [&](const FntEffectConverter *c) {
        return c->m_bytesPerPixel == bytesPerPixel && c->m_effects == effects;
    });
}

// Writes a band of glyph coverage into each mip level, halving position and size per level and
// holding sizes at 1 or more. Pitches count pixels, not bytes.
void FontConvert(void *const *destLevels, FntPos destPos, u32 destWidth, const u8 *const *srcLevels,
                 FntDims bandDims, u32 levelCount, u32 effects, const u32 *ramp, u32 bytesPerPixel) {
    ASSERT(destWidth >= bandDims.w);
    const u32 masked = effects & FONT_EFFECT_MASK;
    const FntEffectConverter *conv = FntFindConverter(bytesPerPixel, masked);
    // Falls back to the plain converter of the same pixel size, so text still appears, without its
    // effect.
    if (!conv) {
        LogMsg(2, "FontConvert(): No converter available for effects 0x%x", masked);
        conv = FntFindConverter(bytesPerPixel, 0);
    }
    ASSERT(conv);
    for (u32 i = 0; i < levelCount; ++i) {
        const u32 destPitch = RampMax(1, destWidth >> i);
        const FntDims dims = {RampMax(1, bandDims.w >> i), RampMax(1, bandDims.h >> i)};
        // For level 1 of a 256 wide target at x 32, y 16 with 2 bytes per pixel, the offset is 2 *
        // (8 * 128 + 16) = 2080.
        u8 *dest = (u8 *)destLevels[i] + bytesPerPixel * ((destPos.y >> i) * destPitch + (destPos.x >> i));
        conv->Convert(dest, destPitch, srcLevels[i], dims, ramp);
    }
}

namespace {

// Coverage of the block, 0 outside it.
struct Block {
    const u8 *coverage;
    FntDims dims;
    u32 At(i32 r, i32 c) const {
        // Negative values are caught before the casts, which would turn them into huge indices.
        if (r < 0 || c < 0 || (u32)r >= dims.h || (u32)c >= dims.w)
            return 0;
        return coverage[(u32)r * dims.w + (u32)c];
    }
    u32 Sum(i32 r, i32 c, i32 radius) const {
        u32 s = 0;
        for (i32 dr = -radius; dr <= radius; ++dr)
            for (i32 dc = -radius; dc <= radius; ++dc)
                s += At(r + dr, c + dc);
        return s;
    }
};

// Chooses the table of each pixel; Pixel narrows it to the destination.
template <class Pixel, u32 EFFECTS>
class Converter : public FntEffectConverter {
public:
    Converter() : FntEffectConverter(sizeof(Pixel), EFFECTS) {}
    void Convert(void *dest, u32 destPitch, const u8 *coverage, FntDims dims, const u32 *ramp) const override {
        const Block block = {coverage, dims};
        Pixel *row = (Pixel *)dest;
        for (u32 r = 0; r < dims.h; ++r, row += destPitch)
            for (u32 c = 0; c < dims.w; ++c)
                row[c] = (Pixel)Entry(block, (i32)r, (i32)c, ramp);
    }

private:
    static u32 Entry(const Block &b, i32 r, i32 c, const u32 *ramp) {
        // Table t starts at ramp + 256 t: 0 plain, 1..16 over black shadows.
        const u32 v = b.At(r, c);
        switch (EFFECTS) {
        case 0:
            return ramp[v];
        case FONT_EFFECT_BOLD:
            // Taking the stronger of the pixel and its left neighbour widens strokes by one pixel
            // to the right.
            return ramp[RampMax(v, b.At(r, c - 1))];
        case FONT_EFFECT_INVERSE:
            return ramp[255 - v];
        case FONT_EFFECT_GLOW: {
            const u32 s = b.Sum(r, c, 1);
            // The sum over nine pixels selects the shadow strength: 100 picks table 4, and 512 or
            // more picks the strongest, 16. Below 2 there is no glow.
            return s >= 512 ? ramp[16 * 256 + v] : s >= 2 ? ramp[(s / 32 + 1) * 256 + v] : ramp[v];
        }
        case FONT_EFFECT_SHADOW_DOWN_RIGHT: {
            // The pixel up and to the left casts the shadow here: a coverage of 200 selects table
            // 13, with the text's own coverage v still drawn on top.
            const u32 n = b.At(r - 1, c - 1);
            return n ? ramp[(n / 16 + 1) * 256 + v] : ramp[v];
        }
        case FONT_EFFECT_SHADOW_UP_LEFT: {
            const u32 n = b.At(r + 1, c + 1);
            return n ? ramp[(n / 16 + 1) * 256 + v] : ramp[v];
        }
        case FONT_EFFECT_SOFT_GLOW: {
            const u32 s = b.Sum(r, c, 2);
            // The wider 5 by 5 sum is divided more, for a fainter spread: 600 selects table 4, and
            // 3072 or more selects table 16.
            return s / 12 >= 256 ? ramp[16 * 256 + v] : s / 12 >= 1 ? ramp[(s / 192 + 1) * 256 + v] : ramp[v];
        }
        }
        return ramp[v];
    }
};

// Constructing these objects registers them; they are then reached only through FntFindConverter.
// Bold, both glows and the up-left shadow are listed for 2-byte pixels alone.
const Converter<u8, 0> s_plain1;
const Converter<u16, 0> s_plain2;
const Converter<u32, 0> s_plain4;
const Converter<u8, FONT_EFFECT_INVERSE> s_inverse1;
const Converter<u16, FONT_EFFECT_INVERSE> s_inverse2;
const Converter<u32, FONT_EFFECT_INVERSE> s_inverse4;
const Converter<u8, FONT_EFFECT_SHADOW_DOWN_RIGHT> s_shadow1;
const Converter<u16, FONT_EFFECT_SHADOW_DOWN_RIGHT> s_shadow2;
const Converter<u32, FONT_EFFECT_SHADOW_DOWN_RIGHT> s_shadow4;
const Converter<u16, FONT_EFFECT_BOLD> s_bold2;
const Converter<u16, FONT_EFFECT_GLOW> s_glow2;
const Converter<u16, FONT_EFFECT_SHADOW_UP_LEFT> s_shadowUpLeft2;
const Converter<u16, FONT_EFFECT_SOFT_GLOW> s_softGlow2;

} // namespace
