#include "engine/gr/grfontramp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/img/imgfmt.h"

namespace grfontramp_test {

namespace {

std::vector<std::u16string> s_logged;

void Collect(int, const char16_t *text) {
    s_logged.emplace_back(text);
}

// Ramps of format 0 (ARGB 8888) keep the exact colour of every entry.
class GrFontRampTest : public testing::Test {
protected:
    void SetUp() override {
        s_logged.clear();
        LogHandlerAdd(Collect);
    }
    void TearDown() override {
        FntColorAge(1);
        LogHandlerRemove(Collect);
    }
};

TEST_F(GrFontRampTest, PlainLevelsGiveCoverageAlpha) {
    const u8 levels[4] = {0, 255, 255, 255};
    const u32 *ramp = FntColorGet(0, 0xFF102030, levels);
    for (u32 i = 0; i < 256; ++i) {
        ASSERT_EQ(ramp[i], i << 24 | 0x102030) << i;
        ASSERT_EQ(ramp[FONT_RAMP_BLENDED_BLACK + i], ramp[i]) << "table 1 lies over a shadow of alpha 0";
    }
    // Over a black shadow of alpha 128, a transparent pixel shows the shadow
    // (a = 128, colour scaled by 0) and a full one stays itself.
    const u32 *half = ramp + FONT_RAMP_BLENDED_BLACK + 256 * 8;
    EXPECT_EQ(half[0], 128u << 24);
    EXPECT_EQ(half[255], ramp[255]);
    // alpha 100 over 128: t = 155 * 127 / 255 = 77, a = 178, R = 16 * 100 / 178.
    EXPECT_EQ(half[100], 178u << 24 | 8u << 16 | 17u << 8 | 26u);
}

TEST_F(GrFontRampTest, LevelsShapeAlphaShadeAndBrightness) {
    // Alpha from 20 to 60; shade below 60 at 60/120 of the colour, the base
    // colour at 120, the bright colour from 200.
    const u8 levels[4] = {20, 60, 120, 200};
    const u32 color = 0xC0306090; // A 192, R 48, G 96, B 144
    const u32 *ramp = FntColorGet(0, color, levels);
    // Bright: R (max(96, 144) + 5 * 48) / 3 = 128, G (144 + 5 * 96) / 3 = 208,
    // B min(255, (96 + 5 * 144) / 3).
    struct Case {
        u32 coverage, argb;
    } cases[] = {
        {20, 0x00183048},        // no alpha yet; the shade is half the colour
        {40, 0x60183048},        // alpha (40 - 20) * 192 / 40
        {60, 0xC0183048},        // full alpha, still the shade
        {90, 0xC024486C},        // halfway from shade to base
        {120, 0xC0306090},       // base
        {160, 0xC05898C7},       // halfway from base to bright
        {255, 0xC080D0FF},       // bright
    };
    for (const Case &c : cases)
        EXPECT_EQ(ramp[c.coverage], c.argb) << c.coverage;
}

TEST_F(GrFontRampTest, RampsAreCachedAndAged) {
    const u8 levels[4] = {0, 255, 255, 255};
    const u8 other[4] = {0, 254, 255, 255};
    const u32 *a = FntColorGet(0, 0xFF102030, levels);
    EXPECT_EQ(FntColorGet(0, 0xFF102030, levels), a);
    EXPECT_NE(FntColorGet(0, 0xFF102030, other), a);
    EXPECT_NE(FntColorGet(0, 0xFF102031, levels), a);
    EXPECT_EQ(FntColorGetCount(), 3u);
    for (u32 i = 0; i < 6000; ++i)
        FntColorAge(0);
    EXPECT_EQ(FntColorGetCount(), 3u);
    FntColorGet(0, 0xFF102030, levels); // young again
    FntColorAge(0);
    EXPECT_EQ(FntColorGetCount(), 1u);
    FntColorAge(1);
    EXPECT_EQ(FntColorGetCount(), 0u);
}

// A ramp whose table t holds t << 8 | coverage makes the chosen table visible.
std::vector<u32> MarkedRamp() {
    std::vector<u32> ramp(FONT_RAMP_TABLES * 256);
    for (u32 t = 0; t < FONT_RAMP_TABLES; ++t)
        for (u32 c = 0; c < 256; ++c)
            ramp[t * 256 + c] = t << 8 | c;
    return ramp;
}

TEST_F(GrFontRampTest, EffectConverters) {
    const std::vector<u32> ramp = MarkedRamp();
    // 3 x 3 coverage with a single inked centre.
    const u8 coverage[9] = {0, 0, 0, 0, 160, 0, 0, 0, 0};
    struct Case {
        u32 effects;
        u16 out[9];
    } cases[] = {
        {0, {0, 0, 0, 0, 160, 0, 0, 0, 0}},
        {0x02, {0, 0, 0, 0, 160, 0, 0, 0, 0}}, // the hotkey bit is no effect
        {0x01, {0, 0, 0, 0, 160, 160, 0, 0, 0}},
        {0x04, {255, 255, 255, 255, 95, 255, 255, 255, 255}},
        {0x10, {0, 0, 0, 0, 160, 0, 0, 0, 11 << 8}},
        {0x20, {11 << 8, 0, 0, 0, 160, 0, 0, 0, 0}},
        {0x08, {6 << 8, 6 << 8, 6 << 8, 6 << 8, 6 << 8 | 160, 6 << 8, 6 << 8, 6 << 8, 6 << 8}},
        {0x40, {1 << 8, 1 << 8, 1 << 8, 1 << 8, 1 << 8 | 160, 1 << 8, 1 << 8, 1 << 8, 1 << 8}},
        {0x18, {0, 0, 0, 0, 160, 0, 0, 0, 0}}, // two effects: plain, logged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.effects);
        s_logged.clear();
        // Into the middle of a 5-wide page at (1, 1).
        u16 page[5 * 5];
        memset(page, 0xEE, sizeof(page));
        void *dest[1] = {page};
        const u8 *src[1] = {coverage};
        FontConvert(dest, {1, 1}, 5, src, {3, 3}, 1, c.effects, ramp.data(), 2);
        for (u32 r = 0; r < 3; ++r)
            for (u32 col = 0; col < 3; ++col)
                EXPECT_EQ(page[(r + 1) * 5 + col + 1], c.out[r * 3 + col]) << r << "," << col;
        EXPECT_EQ(page[0], 0xEEEE);
        EXPECT_EQ(page[4 * 5 + 4], 0xEEEE);
        EXPECT_EQ(s_logged.size(), c.effects == 0x18 ? 1u : 0u);
        if (c.effects == 0x18) {
            EXPECT_EQ(s_logged[0], u"FontConvert(): No converter available for effects 0x18");
        }
    }
    // One byte per pixel lacks bold; mip levels halve position and size.
    u8 level0[4 * 4], level1[2 * 2];
    memset(level0, 0xEE, sizeof(level0));
    memset(level1, 0xEE, sizeof(level1));
    const u8 cov0[4] = {1, 2, 3, 4}, cov1[1] = {9};
    void *dest[2] = {level0, level1};
    const u8 *src[2] = {cov0, cov1};
    s_logged.clear();
    FontConvert(dest, {2, 2}, 4, src, {2, 2}, 2, FONT_EFFECT_BOLD, ramp.data(), 1);
    EXPECT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(level0[2 * 4 + 2], 1);
    EXPECT_EQ(level0[3 * 4 + 3], 4);
    EXPECT_EQ(level1[1 * 2 + 1], 9);
    EXPECT_EQ(level1[0], 0xEE);
}

} // namespace

} // namespace grfontramp_test
