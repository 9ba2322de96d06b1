/*
 * Checks the pixel format conversions against the plain arithmetic in imgref and against values
 * worked out by hand. The shared lookup tables come first, then the list of registered blitters,
 * then single texels, and last whole DXT blocks. Most tests find a blitter by destination format,
 * source format and flags, run it on a small buffer and compare the bytes. The reference DXT
 * functions call the same block codec as the library, so those comparisons test gathering, channel
 * moves and pitches, while fixed blocks with known results test the decoding itself.
 */
#include "engine/gr/img/imgconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/engine/gr/img/imgconv_ref.h"

namespace imgconv_test {

namespace {

using namespace imgref;

// Runs the registered blitter of a key on packed rows.
void Blt(u32 dest, u32 source, u32 flags, void *destBits, const void *sourceBits, ImgDims dims,
         const u32 *destPalette = nullptr, const u8 *inverse = nullptr, const u32 *sourcePalette = nullptr) {
    // A failed ASSERT returns from this function only, which is why it is void. The caller then
    // goes on with its destination unchanged.
    const ImgBlitter *blitter = ImgBlitterFind({dest, source, flags});
    ASSERT_NE(blitter, nullptr);
    blitter->Blt(destBits, destPalette, inverse, (i32)Pitch(dest, dims.x), sourceBits, sourcePalette,
                 (i32)Pitch(source, dims.x), dims);
}

u32 UnpackOne(u32 format, u32 value) {
    // The texel is read from the low bytes of value, so a 16-bit format takes its low half and the
    // rest is ignored.
    u32 out = 0;
    Blt(ARGB8888, format, 0, &out, &value, {1, 1});
    return out;
}

u32 PackOne(u32 format, u32 argb) {
    // Starts at 0 because a narrow format writes only its own bytes, and the comparison covers all
    // 32 bits.
    u32 out = 0;
    Blt(format, ARGB8888, 0, &out, &argb, {1, 1});
    return out;
}

// ---------------------------------------------------------------------------
// Shared tables

TEST(ImgConvTables, PrecisionSectionsFollowTheirRules) {
    struct Case {
        u32 first, out, in;
    } cases[] = {{IMG_PREC_4_TO_5, 5, 4}, {IMG_PREC_4_TO_6, 6, 4}, {IMG_PREC_4_TO_8, 8, 4},
                 {IMG_PREC_5_TO_4, 4, 5}, {IMG_PREC_5_TO_6, 6, 5}, {IMG_PREC_5_TO_8, 8, 5},
                 {IMG_PREC_6_TO_4, 4, 6}, {IMG_PREC_6_TO_5, 5, 6}, {IMG_PREC_6_TO_8, 8, 6},
                 {IMG_PREC_8_TO_4, 4, 8}, {IMG_PREC_8_TO_5, 5, 8}, {IMG_PREC_8_TO_6, 6, 8}};
    // The cases are listed in table order, and next holds where the section before ended, so a gap
    // or overlap between sections shows up as a wrong first index.
    u32 next = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(c.first, next);
        for (u32 a = 0; a < (1u << c.in); ++a) {
            // The closed forms of each section.
            u32 expected = c.out > c.in ? (a << (c.out - c.in)) + (a >> (2 * c.in - c.out))
                                        : (a - (a >> c.out) + (1u << (c.in - c.out - 1))) >> (c.in - c.out);
            EXPECT_EQ(g_imgPrecTable[c.first + a], expected) << c.in << " to " << c.out << " of " << a;
        }
        // A section has one entry for each input value: 16, 32, 64 or 256.
        next = c.first + (1u << c.in);
    }
    // Each input width has three sections, so the total is 3 * (16 + 32 + 64 + 256) = 1104.
    EXPECT_EQ(next, 1104u);
    // Worked values: up5 0, 8, 16, 24, 33, 41; dn5(4) = 1, dn5(3) = 0.
    const u32 up5[] = {0, 8, 16, 24, 33, 41};
    // Widening 4 from 5 bits shows the replicated bit: 4 * 8 + (4 >> 2) = 33, not 32.
    for (u32 a = 0; a < 6; ++a)
        EXPECT_EQ(ImgUp5(a), up5[a]);
    // Full scale must widen to 255 whatever the source width, or white would come out slightly
    // grey.
    EXPECT_EQ(ImgUp5(31), 255u);
    EXPECT_EQ(ImgUp6(63), 255u);
    EXPECT_EQ(ImgUp6(1), 4u);
    EXPECT_EQ(ImgDn5(4), 1u);
    EXPECT_EQ(ImgDn5(3), 0u);
    EXPECT_EQ(ImgUp4(15), 255u);
}

TEST(ImgConvTables, AlphaTablesAddUpAndExpand) {
    for (u32 a = 0; a < 16; ++a) {
        for (u32 v = 0; v < 256; ++v) {
            // The shares for a and 15 - a must add up to v with no rounding loss. Rounding both
            // would break this: for v = 1, rows 7 and 8 would each give 1. Rows 8 to 15 are
            // therefore the remainder of the lower rows, and row 8 holds 0 there.
            EXPECT_EQ(g_alphaBlendTable[a][v] + g_alphaBlendTable[15 - a][v], v);
            if (a < 8) {
                EXPECT_EQ(g_alphaBlendTable[a][v], (v * a + 8) / 15);
            }
        }
        // Multiplying by 0x11 repeats the nibble in the top byte, so alpha 8 becomes 0x88000000.
        EXPECT_EQ(g_alphaExpandTable[a], 0x11000000u * a);
    }
    for (u32 v = 0; v < 256; ++v)
        EXPECT_EQ(g_alphaBlendTable[15][v], v);
}

TEST(ImgConvTables, ChecksPassOnTheRealTables) {
    // There is nothing to compare here: a failed check ends the process with code 1, as the death
    // test below shows, so returning at all is the pass.
    ImgAlphaCheckTables();
    ImgPrecCheckTable();
}

TEST(ImgConvTablesDeathTest, CorruptedTablesFailLoudly) {
    // The checks accept a table as an argument, so a copy is damaged and the shared table stays
    // intact for the other tests.
    std::vector<u32> prec(g_imgPrecTable, g_imgPrecTable + IMG_PREC_ENTRIES);
    struct Case {
        u32 offset;
        // Part of a regular expression, which is why the brackets are escaped.
        const char *text;
    } precCases[] = {
        {IMG_PREC_4_TO_5 + 3, "EQ_UP\\(5, 4, a\\)"}, {IMG_PREC_4_TO_8 + 15, "EQ_UP\\(8, 4, a\\)"},
        {IMG_PREC_5_TO_4 + 31, "EQ_DN\\(4, 5, a\\)"}, {IMG_PREC_6_TO_5 + 7, "EQ_DN\\(5, 6, a\\)"},
        {IMG_PREC_6_TO_8 + 0, "EQ_UP\\(8, 6, a\\)"},  {IMG_PREC_8_TO_6 + 255, "EQ_DN\\(6, 8, a\\)"},
    };
    for (const Case &c : precCases) {
        // A fresh copy for each case leaves exactly one wrong entry, so the message must come from
        // the section under test.
        std::vector<u32> bad = prec;
        bad[c.offset] ^= 1;
        // The statement runs in a child process, so its exit does not end the test run.
        EXPECT_EXIT(ImgPrecCheckTable(bad.data()), testing::ExitedWithCode(1),
                    std::string("g_imgPrecTable\\[offset\\] == ") + c.text);
    }

    static u32 blend[16][256];
    static u32 expand[16];
    memcpy(blend, g_alphaBlendTable, sizeof(blend));
    memcpy(expand, g_alphaExpandTable, sizeof(expand));
    // Row 3 is in the lower half, where the entry is checked against the rounded product.
    blend[3][100] += 1;
    EXPECT_EXIT(ImgAlphaCheckTables(blend, expand), testing::ExitedWithCode(1),
                "g_alphaBlendTable\\[alpha\\]\\[value\\] == \\(value \\* alpha \\+ 0x8\\) / 0xf");
    memcpy(blend, g_alphaBlendTable, sizeof(blend));
    // Row 12 is the complement of row 3, so the damage is caught by the remainder rule instead.
    // The table is restored first, or the earlier error would be reported again.
    blend[12][7] += 1;
    EXPECT_EXIT(ImgAlphaCheckTables(blend, expand), testing::ExitedWithCode(1),
                "g_alphaBlendTable\\[0xf - alpha\\]\\[value\\] == value - g_alphaBlendTable\\[alpha\\]\\[value\\]");
    memcpy(blend, g_alphaBlendTable, sizeof(blend));
    // The right value is 0x99000000, so only the lowest bit of the alpha byte is wrong.
    expand[9] = 0x98000000;
    EXPECT_EXIT(ImgAlphaCheckTables(blend, expand), testing::ExitedWithCode(1),
                "g_alphaExpandTable\\[alpha\\] == 0x11000000 \\* alpha");
}

// ---------------------------------------------------------------------------
// Registration

struct Key {
    u32 dest, source, flags;
};

// The registered keys in registration order.
std::vector<Key> ExpectedKeys() {
    // The order matters as much as the contents, because the registry test compares entry by
    // entry. A new blitter has to be added here at its place in the registration order, and the
    // total of 155 in that test raised.
    std::vector<Key> keys;
    // Each format copies to itself. DXT3 and DXT5 also have a flags 4 copy, which comes right
    // after the plain one.
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        keys.push_back({f, f, 0});
        if (f == DXT3 || f == DXT5)
            keys.push_back({f, f, 4});
    }
    // XRGB 8888 is absent here because its pair is registered later, at the end of the mixed
    // pairs.
    for (u32 s : {ARGB4444, ARGB1555, RGB888, RGB565, RGB555, AL88, AL44, AL8, L8, A8, R32F, P8, VU88, DXT1, DXT2,
                  DXT3, DXT4, DXT5, DXTA, DXTL, DXTN})
        keys.push_back({ARGB8888, s, 0});
    // VU88 and DXTN follow in the next list. R 32F has no conversion from ARGB 8888 at all.
    for (u32 d : {XRGB8888, ARGB4444, ARGB1555, RGB888, RGB565, RGB555, AL88, AL44, AL8, L8, A8, P8, DXT1, DXT2, DXT3,
                  DXT4, DXT5, DXTA, DXTL})
        keys.push_back({d, ARGB8888, 0});
    for (Key k : {Key{DXT3, ARGB8888, 4}, Key{DXT5, ARGB8888, 4}, Key{DXTN, ARGB8888, 0}, Key{DXT1, ARGB8888, 4},
                  Key{DXT1, ARGB8888, 2}, Key{VU88, ARGB8888, 0}})
        keys.push_back(k);
    for (Key k : {Key{RGB888, P8, 0},    Key{RGB565, DXT1, 0},   Key{L8, DXT1, 0},       Key{ARGB4444, A8, 0},
                  Key{DXT5, DXT1, 0},    Key{DXT1, DXT3, 0},     Key{DXT3, DXT5, 0},     Key{DXT1, DXT1, 4},
                  Key{DXT3, DXTA, 4},    Key{DXT5, DXTA, 4},     Key{DXT1, DXTL, 0},     Key{RGB565, L8, 0},
                  Key{A8, DXT1, 0},      Key{ARGB1555, DXT1, 0}, Key{ARGB4444, DXT2, 0}, Key{ARGB4444, DXT3, 0},
                  Key{ARGB4444, DXT4, 0}, Key{ARGB4444, DXT5, 0}, Key{DXT3, DXT1, 0},    Key{DXT5, DXTA, 0},
                  Key{RGB565, DXTL, 0},  Key{ARGB4444, DXTA, 0}, Key{ARGB8888, XRGB8888, 0}})
        keys.push_back(k);
    for (u32 f : {ARGB8888, XRGB8888, ARGB4444, ARGB1555, RGB888, RGB565, RGB555, AL88, AL44, AL8, L8, A8, P8, VU88,
                  DXT1})
        keys.push_back({f, f, 1});
    keys.push_back({DXT1, DXT1, 3});
    for (u32 f : {DXT2, DXT3, DXT4, DXT5}) {
        keys.push_back({f, f, 1});
        keys.push_back({f, f, 3});
    }
    keys.push_back({DXT5, DXT5, 5});
    keys.push_back({DXTA, DXTA, 1});
    keys.push_back({DXTL, DXTL, 1});
    // All the flags 1 entries come before those with flags 3, and only the block formats have
    // both.
    for (u32 flags : {1u, 3u}) {
        if (flags == 1) {
            for (u32 d : {XRGB8888, ARGB4444, ARGB1555, RGB888, RGB565, RGB555, AL88, AL44, AL8, L8, A8, P8})
                keys.push_back({d, ARGB8888, 1});
        }
        for (u32 d : {DXT1, DXT2, DXT3, DXT4, DXT5, DXTA, DXTL})
            keys.push_back({d, ARGB8888, flags});
    }
    for (Key k : {Key{DXT3, DXT2, 1}, Key{DXT3, DXT2, 3}, Key{DXT1, DXT2, 1}, Key{DXT1, DXT3, 1}, Key{DXT1, DXT5, 3},
                  Key{DXT5, ARGB4444, 0}, Key{DXT5, ARGB4444, 1}, Key{ARGB8888, ARGB8888, 4}})
        keys.push_back(k);
    return keys;
}

TEST(ImgConvRegistry, HoldsEveryBlitterInOrderAndFindsEach) {
    std::vector<Key> expected = ExpectedKeys();
    // Stops at once if the list above was miscounted, since the comparisons below would then
    // mislead.
    ASSERT_EQ(expected.size(), 155u);
    u32 i = 0;
    for (const ImgBlitter *b = ImgBlitterFirst(); b; b = ImgBlitterNext(b), ++i) {
        // Guards the indexing below if more blitters are registered than expected. Too few are
        // caught by the count after the loop.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(b->m_destFormat, expected[i].dest) << i;
        EXPECT_EQ(b->m_sourceFormat, expected[i].source) << i;
        EXPECT_EQ(b->m_flags, expected[i].flags) << i;
        EXPECT_EQ(b->m_link.m_hashValue, ImgBlitter::HashKey(b->m_destFormat, b->m_sourceFormat, b->m_flags));
        // Comparing the pointer also rules out duplicate keys: a look-up can return only one of
        // two equal entries, so the other would fail here.
        EXPECT_EQ(ImgBlitterFind({b->m_destFormat, b->m_sourceFormat, b->m_flags}), b) << i;
    }
    EXPECT_EQ(i, 155u);
    // Every format converts to and from ARGB 8888 with flags 0 (R 32F only
    // from it).
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        EXPECT_NE(ImgBlitterFind({ARGB8888, f, 0}), nullptr) << f;
        if (f != R32F) {
            EXPECT_NE(ImgBlitterFind({f, ARGB8888, 0}), nullptr) << f;
        }
    }
}

TEST(ImgConvRegistry, UnregisteredKeysAreNotFound) {
    // The key fields overlap in the hash; the look-up compares all three.
    ASSERT_EQ(ImgBlitter::HashKey(DXT1, XRGB8888, 0), ImgBlitter::HashKey(DXT1, ARGB8888, 0));
    // This key has the same hash as a registered one, so a look-up by hash alone would return the
    // ARGB 8888 blitter here.
    EXPECT_EQ(ImgBlitterFind({DXT1, XRGB8888, 0}), nullptr);
    EXPECT_NE(ImgBlitterFind({DXT1, ARGB8888, 0}), nullptr);
    // These keys lie close to registered ones: the reverse direction exists, or the same pair with
    // other flags. ARGB 8888 to itself, for instance, has flags 0, 1 and 4 but not 3.
    EXPECT_EQ(ImgBlitterFind({R32F, ARGB8888, 0}), nullptr);
    EXPECT_EQ(ImgBlitterFind({DXTN, ARGB8888, 1}), nullptr);
    EXPECT_EQ(ImgBlitterFind({RGB565, ARGB4444, 0}), nullptr);
    EXPECT_EQ(ImgBlitterFind({ARGB8888, ARGB8888, 3}), nullptr);
    EXPECT_EQ(ImgBlitterFind({DXT1, DXT1, 2}), nullptr);
}

// ---------------------------------------------------------------------------
// Unpacking and packing

TEST(ImgConvPixels, UnpackWorkedValues) {
    struct Case {
        // Several values aim at one rule each. RGB 555 0xFC00 has its unused top bit set, which
        // must not reach the red field, and ARGB 1555 0x7FFF has a clear alpha bit, so it is white
        // with alpha 0.
        u32 format, value, expected;
    } cases[] = {
        {RGB565, 0xF800, 0xFFFF0000},   {RGB565, 0x07E0, 0xFF00FF00},   {ARGB1555, 0x7FFF, 0x00FFFFFF},
        {ARGB1555, 0x8000, 0xFF000000}, {ARGB4444, 0x8F84, 0x88FF8844}, {XRGB8888, 0x00123456, 0xFF123456},
        {RGB555, 0xFC00, 0xFFFF0000},   {AL88, 0x80C0, 0x80C0C0C0},     {AL44, 0x8C, 0x88CCCCCC},
        {AL8, 0x5A, 0x5A5A5A5A},        {L8, 0x5A, 0xFF5A5A5A},         {A8, 0x5A, 0x5AFFFFFF},
        {VU88, 0x7F80, 0xFF00FFFF},     {VU88, 0x0000, 0xFF8080FF},     {RGB888, 0x123456, 0xFF123456},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnpackOne(c.format, c.value), c.expected) << c.format << " " << std::hex << c.value;

    float one = 1.0f, half = 0.5f, over = 2.0f, under = -1.0f;
    u32 bits;
    // Copies the bit pattern, as UnpackOne takes the raw texel and not a number to convert.
    memcpy(&bits, &one, 4);
    EXPECT_EQ(UnpackOne(R32F, bits), 0xFFFFFFFFu);
    memcpy(&bits, &half, 4);
    EXPECT_EQ(UnpackOne(R32F, bits), 0xFF7F7F7Fu);
    // Outside 0..1 the grey is clamped.
    memcpy(&bits, &over, 4);
    EXPECT_EQ(UnpackOne(R32F, bits), 0xFFFFFFFFu);
    memcpy(&bits, &under, 4);
    EXPECT_EQ(UnpackOne(R32F, bits), 0xFF000000u);

    u32 palette[256] = {};
    // All other entries are 0, so reading the wrong index cannot pass.
    palette[7] = 0x12345678;
    u8 index = 7;
    u32 out = 0;
    Blt(ARGB8888, P8, 0, &out, &index, {1, 1}, nullptr, nullptr, palette);
    EXPECT_EQ(out, 0x12345678u);
    u8 rgb[3] = {};
    Blt(RGB888, P8, 0, rgb, &index, {1, 1}, nullptr, nullptr, palette);
    // The palette alpha 0x12 is dropped, since only three bytes are stored.
    EXPECT_EQ(Load(rgb, 3), 0x345678u);
}

TEST(ImgConvPixels, PackWorkedValues) {
    struct Case {
        // For example 0x80FF8040 to ARGB 1555: alpha 128 just sets the top bit, red gives 31,
        // green (128 - 4 + 4) >> 3 = 16 and blue (64 - 2 + 4) >> 3 = 8, together 0xFE08. Alpha
        // 0x7F in the next case leaves the bit clear.
        u32 format, argb, expected;
    } cases[] = {
        {ARGB4444, 0x80FF8040, 0x8F84},   {ARGB1555, 0x80FF8040, 0xFE08}, {ARGB1555, 0x7FFFFFFF, 0x7FFF},
        {XRGB8888, 0x12345678, 0x12345678}, {RGB565, 0xFFFF0000, 0xF800}, {RGB555, 0x00FFFFFF, 0x7FFF},
        {AL88, 0x40FFFFFF, 0x40FF},       {AL44, 0x40FFFFFF, 0x4F},       {L8, 0xFF000000, 0},
        {L8, 0x00FFFFFF, 0xFF},           {A8, 0x40123456, 0x40},         {VU88, 0xFF00FF80, 0x7F80},
        {RGB888, 0x80123456, 0x123456},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PackOne(c.format, c.argb), c.expected) << c.format << " " << std::hex << c.argb;
    // Luma weights: pure red, green, blue.
    EXPECT_EQ(PackOne(L8, 0xFFFF0000), (14443u * 255) >> 16);
    // The products are cut off, not rounded: red, green and blue give 56, 181 and 18.
    EXPECT_EQ(PackOne(L8, 0xFF00FF00), (46649u * 255) >> 16);
    EXPECT_EQ(PackOne(L8, 0xFF0000FF), (4701u * 255) >> 16);
}

TEST(ImgConvPixels, OtherDirectPairsMatchTheirRules) {
    for (u32 v = 0; v < 256; ++v) {
        u8 byte = (u8)v;
        u16 rgb565 = 0, argb4444 = 0;
        Blt(RGB565, L8, 0, &rgb565, &byte, {1, 1});
        // Both pairs convert without a step through ARGB 8888, so all 256 inputs are tried: grey
        // goes into all three colour fields, and alpha alone gets white as its colour.
        EXPECT_EQ(rgb565, Dn(v, 5) << 11 | Dn(v, 6) << 5 | Dn(v, 5));
        Blt(ARGB4444, A8, 0, &argb4444, &byte, {1, 1});
        EXPECT_EQ(argb4444, Dn(v, 4) << 12 | 0xFFF);
    }
}

TEST(ImgConvPixels, P8DestinationMapsThroughTheInversePalette) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i * 0x010101u;
    palette[200] = 0x10000000; // the most transparent entry
    // Allocated by the library and released with ImgPalFreeInverse at the end of the test.
    u8 *inverse = ImgPalBuildInverse(palette);
    // The alphas sit on both sides of the limit: 0x7F counts as transparent and 0x80 as opaque.
    u32 texels[4] = {0xFF404040, 0x7FFFFFFF, 0x00000000, 0x80C0C0C0};
    u8 out[4] = {};
    Blt(P8, ARGB8888, 0, out, texels, {4, 1}, palette, inverse);
    EXPECT_EQ(out[0], inverse[Dn(0x40, 5) << 11 | Dn(0x40, 6) << 5 | Dn(0x40, 5)]);
    // Below alpha 128 the colour is ignored, so white and black both land on the most transparent
    // entry.
    EXPECT_EQ(out[1], 200);
    EXPECT_EQ(out[2], 200);
    EXPECT_EQ(out[3], inverse[Dn(0xC0, 5) << 11 | Dn(0xC0, 6) << 5 | Dn(0xC0, 5)]);
    ImgPalFreeInverse(inverse);
}

// Rows at pitches wider than the rectangle: nothing beside it is touched.
TEST(ImgConvPixels, RespectsPitchesAndEmptyDims) {
    // Source rows are 4 texels (16 bytes) and destination rows 6 texels (24 bytes), while the
    // rectangle is 3 wide. Mixing up the two pitches would shift the second row.
    u32 source[4 * 3], dest[6 * 3];
    for (u32 i = 0; i < 12; ++i)
        source[i] = 0xFF000000u | i;
    // A zero in either direction must write nothing, even when the other is not zero.
    for (ImgDims dims : {ImgDims{0, 3}, ImgDims{3, 0}}) {
        memset(dest, 0xAB, sizeof(dest));
        ImgBlitterFind({XRGB8888, ARGB8888, 0})->Blt(dest, nullptr, nullptr, 24, source, nullptr, 16, dims);
        for (u32 v : dest)
            EXPECT_EQ(v, 0xABABABABu);
    }
    memset(dest, 0xAB, sizeof(dest));
    ImgBlitterFind({ARGB8888, ARGB8888, 0})->Blt(dest, nullptr, nullptr, 24, source, nullptr, 16, {3, 3});
    for (u32 y = 0; y < 3; ++y) {
        for (u32 x = 0; x < 6; ++x)
            EXPECT_EQ(dest[y * 6 + x], x < 3 ? source[y * 4 + x] : 0xABABABABu);
    }
}

// ---------------------------------------------------------------------------
// DXT decoding and encoding

TEST(ImgConvDxt, PartialBlocksDecodeOnlyTexelsInside) {
    // 5 x 3 texels: two block columns, one block row.
    Rng rng{7};
    // A full 8 x 4 level, so the reference can decode all of both blocks, including the texels the
    // blitter has to leave out.
    std::vector<u8> blocks = RandomLevel(DXT1, 8, 4, rng);
    u32 dest[8 * 4];
    for (u32 &v : dest)
        v = 0xDEADBEEF;
    const ImgBlitter *b = ImgBlitterFind({ARGB8888, DXT1, 0});
    // The pitches are 8 texels of 4 bytes for the destination and two 8-byte blocks for the
    // source.
    b->Blt(dest, nullptr, nullptr, 32, blocks.data(), nullptr, 16, {5, 3});
    std::vector<u32> decoded = DecodeLevel(DXT1, blocks.data(), 8, 4, nullptr);
    u32 written = 0;
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 8; ++x) {
            bool inside = x < 5 && y < 3;
            EXPECT_EQ(dest[y * 8 + x], inside ? decoded[y * 8 + x] : 0xDEADBEEF) << x << "," << y;
            written += inside;
        }
    }
    EXPECT_EQ(written, 15u);
}

TEST(ImgConvDxt, EncodingRepeatsTheLastGatheredTexel) {
    // 5 x 3 texels: the right block sees x = 4 only; its other three texels in
    // each row repeat it, and its fourth row repeats the last texel gathered.
    u32 source[5 * 3];
    // The largest factor, 14, gives channels of 210, 154 and 98. Nothing carries into the next
    // channel, so all 15 texels differ and a wrong repeat is noticed.
    for (u32 i = 0; i < 15; ++i)
        source[i] = 0xFF000000u | (i * 0x0F0B07u);
    u8 dest[2 * 8];
    ImgBlitterFind({DXT1, ARGB8888, 0})->Blt(dest, nullptr, nullptr, 16, source, nullptr, 20, {5, 3});
    for (u32 bx = 0; bx < 2; ++bx) {
        u32 block[16];
        for (u32 i = 0; i < 16; ++i) {
            u32 x = bx * 4 + i % 4, y = i / 4;
            if (bx == 1)
                x = 4;
            // The fourth row lies outside, so all its texels repeat the last one gathered in row
            // 2: x = 3 in the left block, x = 4 in the right.
            if (y == 3)
                y = 2, x = bx ? 4 : 3;
            block[i] = source[y * 5 + x];
        }
        u8 expected[8];
        EncodeBlock(DXT1, expected, block);
        EXPECT_EQ(memcmp(dest + 8 * bx, expected, 8), 0) << bx;
    }
}

TEST(ImgConvDxt, DecodedTexelsFollowEachFormat) {
    // A three-colour DXT1 block: index 3 is the average colour with alpha 0.
    u8 dxt1[8];
    // The first colour is the smaller number, which selects the three-colour mode. The low index
    // byte 0xE4 is 11 10 01 00 in binary, read from the lowest pair up.
    u32 c0 = 0x001F, c1 = 0xF800, indices = 0xFFFFFFE4; // texels 0..3 use indices 0, 1, 2, 3
    memcpy(dxt1, &c0, 2);
    memcpy(dxt1 + 2, &c1, 2);
    memcpy(dxt1 + 4, &indices, 4);
    u32 out[16];
    ImgBlitterFind({ARGB8888, DXT1, 0})->Blt(out, nullptr, nullptr, 16, dxt1, nullptr, 8, {4, 4});
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFFFF0000u);
    EXPECT_EQ(out[2], 0xFF800080u);
    EXPECT_EQ(out[3], 0x00800080u);

    // DXT2: alpha 136 (nibble 8) and colour 68 un-premultiply to 128; alpha 0
    // keeps the colour.
    u8 dxt2[16] = {};
    dxt2[0] = 0x08;                           // texel 0 nibble 8, texel 1 nibble 0
    // Both end colours are the same and the index bytes stay 0, so every texel has this grey and
    // only the alpha differs.
    u32 grey = (Dn(68, 5) << 11) | (Dn(68, 6) << 5) | Dn(68, 5);
    memcpy(dxt2 + 8, &grey, 2);
    memcpy(dxt2 + 10, &grey, 2);
    ImgBlitterFind({ARGB8888, DXT2, 0})->Blt(out, nullptr, nullptr, 16, dxt2, nullptr, 16, {4, 4});
    // Red and blue come back from 5 bits as 66, green from 6 bits as 69. Dividing by alpha 136,
    // with half of it (68) added for rounding, gives 124 and 129.
    u32 g = Up(Dn(68, 5), 5);
    EXPECT_EQ(out[0], Argb(136, (g * 255 + 68) / 136, (Up(Dn(68, 6), 6) * 255 + 68) / 136, (g * 255 + 68) / 136));
    EXPECT_EQ(out[1], Argb(0, g, Up(Dn(68, 6), 6), g));

    // DXTA is white with its alpha; DXTN moves the alpha to red.
    u8 dxta[8] = {200, 100, 0, 0, 0, 0, 0, 0};
    // Index 0 picks the first alpha end point, 200, which is 0xC8.
    ImgBlitterFind({ARGB8888, DXTA, 0})->Blt(out, nullptr, nullptr, 16, dxta, nullptr, 8, {4, 4});
    EXPECT_EQ(out[0], 0xC8FFFFFFu);
    u8 dxtn[16] = {200, 100, 0, 0, 0, 0, 0, 0};
    // Full green and blue without red, so the 0xC8 in the result can only come from the alpha
    // block.
    u32 color = 0x07E0 | 0x001F;
    memcpy(dxtn + 8, &color, 2);
    ImgBlitterFind({ARGB8888, DXTN, 0})->Blt(out, nullptr, nullptr, 16, dxtn, nullptr, 16, {4, 4});
    EXPECT_EQ(out[0], 0xFFC8FFFFu);
}

TEST(ImgConvDxt, DxtnEncodingMovesRedIntoTheAlphaBlock) {
    u32 texels[16];
    // The ramps stay within a byte up to i = 15, where alpha is 255 and green is 135. Alpha varies
    // too, so using it by mistake instead of red would change the block.
    for (u32 i = 0; i < 16; ++i)
        texels[i] = Argb(17 * i, 16 * i, 255 - 8 * i, 40 + i);
    u8 got[16], expected[16];
    ImgBlitterFind({DXTN, ARGB8888, 0})->Blt(got, nullptr, nullptr, 16, texels, nullptr, 16, {4, 4});
    u32 moved[16];
    for (u32 i = 0; i < 16; ++i)
        moved[i] = Argb(R(texels[i]), 0x80, G(texels[i]), B(texels[i]));
    u32 out[4], count;
    // Calls the codec directly and names both modes, so the test does not depend on what
    // ImgDxtGetFormatParams returns for DXTN.
    ImgDxtEncodeBlock(out, &count, moved, DXT_ALPHA_INTERPOLATED, DXT_COLOR_PLAIN);
    memcpy(expected, out, 16);
    EXPECT_EQ(memcmp(got, expected, 16), 0);
}

TEST(ImgConvDxt, KeepingDestinationParts) {
    Rng rng{99};
    u32 source[16];
    for (u32 &t : source)
        t = rng.Next();

    // DXT3 and DXT5 with PRESERVE_DEST_RGB: only the alpha half changes.
    for (u32 format : {DXT3, DXT5}) {
        // before is copied from dest as it is declared, ahead of the blit that overwrites dest.
        std::vector<u8> dest = RandomLevel(format, 4, 4, rng), before = dest;
        ImgBlitterFind({format, ARGB8888, 4})->Blt(dest.data(), nullptr, nullptr, 16, source, nullptr, 16, {4, 4});
        // EncodeBlock takes texels it may modify, and source is used again in the next rounds.
        u32 copy[16];
        memcpy(copy, source, sizeof(copy));
        u8 full[16];
        EncodeBlock(format, full, copy);
        // The alpha block is the first 8 bytes and the colour block the last 8. The first must
        // match a normal encode, the second its old contents.
        EXPECT_EQ(memcmp(dest.data(), full, 8), 0);
        EXPECT_EQ(memcmp(dest.data() + 8, before.data() + 8, 8), 0);
    }

    // DXT1 keeping the destination RGB or alpha.
    for (u32 flags : {4u, 2u}) {
        std::vector<u8> dest = RandomLevel(DXT1, 4, 4, rng);
        u32 kept[16], mixed[16];
        // DXT1 has no separate alpha half to leave alone, so the old block is decoded, mixed with
        // the source texel by texel and encoded again. It must be decoded here, before the blit
        // replaces it.
        DecodeBlock(DXT1, kept, dest.data());
        for (u32 i = 0; i < 16; ++i)
            mixed[i] = flags == 4 ? (source[i] & 0xFF000000u) | (kept[i] & 0xFFFFFF)
                                  : (kept[i] & 0xFF000000u) | (source[i] & 0xFFFFFF);
        // With flags 4 the alpha comes from the source and the colour from the old block; with
        // flags 2 it is the other way round.
        u8 expected[8];
        EncodeBlock(DXT1, expected, mixed);
        ImgBlitterFind({DXT1, ARGB8888, flags})->Blt(dest.data(), nullptr, nullptr, 8, source, nullptr, 16, {4, 4});
        EXPECT_EQ(memcmp(dest.data(), expected, 8), 0) << flags;
    }
}

} // namespace

} // namespace imgconv_test
