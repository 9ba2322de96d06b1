// Colour entries, packed item colours, dye mixing, colour ids, guild colours,
// costume sets and the composite tables.
#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/log.h"
#include "vx/const/const.h"

namespace constitem_test {

namespace {

// Counts messages of severity 2, the ones the handler below adds up. It keeps its value between
// calls, so a test has to set it to 0 before the part it wants to measure.
int s_failuresLogged = 0;
void CountFailures(int severity, const char16_t *) {
    s_failuresLogged += severity == 2;
}

constexpr float PI = 3.14159265358979f;

// The tolerance covers expected values that are written rounded: a lightness byte of 255 gives 255
// / 128 = 1.9921875, while the table says 1.992.
void ExpectAdjust(const ConstColorAdjust &a, const ConstColorAdjust &b, const char *what, float eps = 1e-3f) {
    EXPECT_NEAR(a.offset, b.offset, eps) << what;
    EXPECT_NEAR(a.scale, b.scale, eps) << what;
    EXPECT_NEAR(a.hue, b.hue, eps) << what;
    EXPECT_NEAR(a.saturation, b.saturation, eps) << what;
    EXPECT_NEAR(a.lightness, b.lightness, eps) << what;
}

// Exact comparison, for results that must come out of the same arithmetic or are exact by
// themselves. It yields only a bool, so a failure does not say which field differs.
bool SameAdjust(const ConstColorAdjust &a, const ConstColorAdjust &b) {
    return a.offset == b.offset && a.scale == b.scale && a.hue == b.hue && a.saturation == b.saturation &&
           a.lightness == b.lightness;
}

// The rows pin the scaling of the five bytes: offset = (b0 - 128) / 255, scale = b1 / 64, hue = b2
// * PI / 128, saturation = b3 / 64 and lightness = b4 / 128. For example {0, 128, 64, 32, 0} gives
// -128 / 255, 2, PI / 2, 0.5 and 0.
TEST(ConstColorTest, EntriesConvertToAdjustmentsAndColours) {
    struct Case {
        ConstColorEntry entry;
        ConstColorAdjust adjust;
        u8 bgr[3];
    } cases[] = {
        {{{128, 64, 0, 0, 0}}, {0, 1, 0, 0, 0}, {64, 64, 64}},            // grey at the darkest lightness
        {{{128, 64, 0, 0, 255}}, {0, 1, 0, 0, 1.992f}, {191, 191, 191}},  // grey at the lightest
        {{{0, 128, 64, 32, 0}}, {-128.0f / 255, 2, PI / 2, 0.5f, 0}, {0, 0, 0}},
        {{{255, 0, 128, 128, 128}}, {127.0f / 255, 0, PI, 2, 1}, {0, 0, 0}},
        {{{128, 64, 0, 32, 0}}, {0, 1, 0, 0.5f, 0}, {32, 32, 96}},        // red: written blue first
        {{{128, 64, 85, 32, 0}}, {0, 1, 85 * PI / 128, 0.5f, 0}, {32, 96, 32}}, // green
    };
    for (const Case &c : cases) {
        ConstColorAdjust adjust;
        ConstColorEntryToAdjustment(c.entry, &adjust);
        ExpectAdjust(adjust, c.adjust, "adjustment");
        // Three zero bytes in a row mean that its colour is not checked, so this table cannot be
        // used to expect a true black.
        if (c.bgr[0] || c.bgr[1] || c.bgr[2]) {
            u8 bgr[3];
            ConstColorEntryToRgb(c.entry, bgr);
            EXPECT_EQ(bgr[0], c.bgr[0]);
            EXPECT_EQ(bgr[1], c.bgr[1]);
            EXPECT_EQ(bgr[2], c.bgr[2]);
        }
    }
    // Exact comparison works here because 64 / 64 and 128 / 128 are 1 without rounding and the
    // offset and hue bytes give a plain 0.
    ConstColorAdjust identity;
    ConstColorEntryToAdjustment({{128, 64, 0, 64, 128}}, &identity);
    EXPECT_TRUE(SameAdjust(identity, {0, 1, 0, 1, 1}));
}

// Low to high, the rows fit two bits of lightness in steps of 0.1 from 1, five of saturation in
// steps of 1 / 14, five of hue over a full turn, two of scale in steps of 0.25 from 0.5, and two
// of offset from -0.25 to 0. So 57400, or 0xE038, has the fields 0, 14, 0, 2 and 3, which is the
// identity.
TEST(ConstColorTest, PackedColourFieldsDecodeToTheirRanges) {
    struct Case {
        u32 packed;
        ConstColorAdjust adjust;
    } cases[] = {
        {ITEM_COLOR_PACKED_IDENTITY, {0, 1, 0, 1, 1}},
        {0, {-0.25f, 0.5f, 0, 0, 1}},
        {0xFFFF, {0, 1.25f, 2 * PI, 2.214f, 1.3f}},
        {0x4000 | 0x1000 | (16u << 7) | (31u << 2) | 1, {-0.25f + 0.25f / 3, 0.75f, 16 * 2 * PI / 31, 2.214f, 1.1f}},
        {0xFFFF0000u | ITEM_COLOR_PACKED_IDENTITY, {0, 1, 0, 1, 1}}, // the high half is not read
    };
    for (const Case &c : cases) {
        ConstColorAdjust adjust;
        // Flags of 0 select the bit-field reading. With ITEM_FLAG_DYED the same call takes the
        // value as dye numbers, as the mixing test below shows.
        ConstItemColorUnpack(c.packed, 0, 7, &adjust);
        ExpectAdjust(adjust, c.adjust, "packed");
    }
    // The flag decides which value means "unchanged": 57400 without ITEM_FLAG_DYED, 0 with it.
    // 57401 differs from the first by one lightness step and no longer counts.
    struct Identity {
        u32 packed, flags;
        bool identity;
    } identities[] = {
        {57400, 0, true}, {0, 0, false}, {57401, 0, false}, {0, ITEM_FLAG_DYED, true},
        {57400, ITEM_FLAG_DYED, false}, {3, ITEM_FLAG_DYED, false},
    };
    for (const Identity &c : identities)
        EXPECT_EQ(ConstItemColorIsIdentity(c.packed, c.flags), c.identity) << c.packed << " " << c.flags;
}

// Returns the result by value so that two mixes can be compared in one expression. The packed
// value must not be ITEM_COLOR_IDENTITY, on which ConstItemColorMix asserts.
ConstColorAdjust Mix(u32 packed, u32 material) {
    ConstColorAdjust adjust;
    ConstItemColorMix(packed, material, &adjust);
    return adjust;
}

// A dyed value holds one dye number in each group of four bits, so 0x52 means dyes 2 and 5.
TEST(ConstColorTest, DyeMixing) {
    const u32 material = 1;
    // One dye: the material's entry for it.
    for (u32 dye = 1; dye <= 13; ++dye) {
        ConstColorAdjust expected;
        ConstColorEntryToAdjustment(*ConstItemGetMaterialColor(dye, material), &expected);
        EXPECT_TRUE(SameAdjust(Mix(dye, material), expected)) << dye;
    }
    // The same dye twice keeps its hue (apart from rounding) and raises the
    // scale byte by 10.
    for (u32 dye = 1; dye <= 13; ++dye) {
        const ConstColorEntry &entry = *ConstItemGetMaterialColor(dye, material);
        u8 bgr[3];
        ConstColorEntryToRgb(entry, bgr);
        if (bgr[0] == bgr[1] && bgr[1] == bgr[2])
            continue; // a grey has no hue to keep
        // Multiplying by 0x11 writes the dye number into both low fields: dye 3 becomes 0x33 and
        // dye 13 becomes 0xDD.
        ConstColorAdjust single, twice = Mix(dye * 0x11, material);
        ConstColorEntryToAdjustment(entry, &single);
        // Hue is an angle, so the plain difference misleads near the wrap: 0.05 and 6.25 differ by
        // 6.2 but lie only about 0.083 apart. The smaller of the two ways round is what counts.
        float turn = std::fabs(twice.hue - single.hue);
        EXPECT_LT(std::fmin(turn, 2 * PI - turn), 0.1f) << dye;
        // This is the usual byte / 64 scaling applied to the raised byte, so an entry byte of 64
        // gives 74 / 64 = 1.15625.
        EXPECT_FLOAT_EQ(twice.scale, (float)(entry.b[1] + 10) * 4.0f / 256.0f) << dye;
        EXPECT_NEAR(twice.offset, ((float)entry.b[0] - 128.0f) / 255.0f, 1e-6f) << dye;
    }
    // Fields of 14 and 15 are no dyes; fields past the fourth dye are ignored
    // (a packed value from the server may hold eight fields); an empty field
    // between dyes is skipped.
    struct Same {
        // The value 0xE3 is compared with 0x33, the doubled dye 3, and not with a lone 0x3. A
        // field of 14 or 15 adds no colour of its own, but the value is still not treated as a
        // single dye.
        u32 a, b;
    } same[] = {
        {0xE3, 0x33}, {0x3F, 0x33}, {0xFE3, 0x33}, {0x12345, 0x2345}, {0x87654321u, 0x4321},
        {0x304, 0x34}, {0x23, 0x32}, // order does not matter
    };
    for (const Same &c : same)
        EXPECT_TRUE(SameAdjust(Mix(c.a, material), Mix(c.b, material))) << std::hex << c.a << " " << c.b;
    // Only fields of 14 and 15: nothing to mix, the identity.
    EXPECT_TRUE(SameAdjust(Mix(0xFE, material), {0, 1, 0, 1, 1}));
    // Materials beyond the table count as material 1.
    EXPECT_TRUE(SameAdjust(Mix(0x52, 50), Mix(0x52, 1)));
    // The largest u32 has to fall back like 50 does, so the range check must not see it as a
    // negative number.
    EXPECT_TRUE(SameAdjust(Mix(0x52, 0xFFFFFFFFu), Mix(0x52, 1)));
    // Two different dyes land between them.
    ConstColorAdjust unpacked;
    // The unpack call must hand a dyed value to the mixer unchanged, hence the exact comparison.
    ConstItemColorUnpack(0x52, ITEM_FLAG_DYED, material, &unpacked);
    EXPECT_TRUE(SameAdjust(unpacked, Mix(0x52, material)));
    ConstItemColorUnpack(0, ITEM_FLAG_DYED, material, &unpacked);
    EXPECT_TRUE(SameAdjust(unpacked, {0, 1, 0, 1, 1}));

    // Index 0 gives 9, indexes 1 to 7 give the index plus one, and 8 and 9 give 0, so the mapping
    // cannot be reduced to a single addition.
    const u32 fromIndex[] = {9, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(ConstItemColorFromIndex(i), fromIndex[i]) << i;
}

TEST(ConstColorTest, ColourIdsAndTheirFallBacks) {
    struct Case {
        u32 id;
        u32 argb, light, name;
        float hue;
    } cases[] = {
        {0, 0, 0xff606060, 2173, 0},           // logged, entry 0
        {1, 0xff0000ff, 0xff99ccff, 2174, 3.89f},
        {2, 0xffff0000, 0xffff9999, 2175, 0},
        {5, 0xffff00ff, 0xffff99ff, 2178, 4.68f},
        {7, 0xff606060, 0xffcccccc, 2180, 0},
        {8, 0xff606060, 0xffcccccc, 2180, 0},  // above 7 counts as 7
        {9, 0xff606060, 0xffcccccc, 2180, 0},
        {0xFFFFFFFFu, 0xff606060, 0xffcccccc, 2180, 0},
    };
    // Without the handler every count would stay 0 and the check for id 0 would fail for the wrong
    // reason, so the test stops here if it cannot be added.
    ASSERT_TRUE(LogHandlerAdd(CountFailures));
    for (const Case &c : cases) {
        // Resetting for each row ties the count to one id. Four accessors are called once each
        // below, and each logs id 0 once, which makes 4.
        s_failuresLogged = 0;
        // No row expects 1, so an accessor that leaves its output unwritten is noticed.
        u32 argb = 1, light = 1;
        ConstColorIdGetArgb(c.id, &argb);
        ConstColorIdGetArgbLight(c.id, &light);
        EXPECT_EQ(argb, c.argb) << c.id;
        EXPECT_EQ(light, c.light) << c.id;
        EXPECT_EQ(ConstColorIdGetName(c.id), c.name) << c.id;
        EXPECT_FLOAT_EQ(ConstColorIdGetTint(c.id)->hue, c.hue) << c.id;
        // Colour id 0 comes from data and is logged, not fatal.
        EXPECT_EQ(s_failuresLogged, c.id == 0 ? 4 : 0) << c.id;
    }
    // The handler goes before the last two checks, and the tint lookup for id 0 there is no longer
    // counted.
    LogHandlerRemove(CountFailures);
    EXPECT_FLOAT_EQ(ConstColorIdGetTint(3)->lightness, 1.08f);
    EXPECT_FLOAT_EQ(ConstColorIdGetTint(0)->scale, 0.0f);
}

// The colour id sits in the high four bits and the brightness in the low four, so 63 unpacks to id
// 3 and brightness 15. Running through all 256 values shows that packing loses nothing.
TEST(ConstColorTest, GuildColoursPackAndSpanTheirOffsets) {
    for (u32 packed = 0; packed < 256; ++packed) {
        ConstGuildColor color = ConstColorGuildUnpack(packed);
        EXPECT_EQ(ConstColorGuildPack(color), packed);
        EXPECT_EQ(color.colorId, packed / 16);
        EXPECT_EQ(color.brightness, packed % 16);
    }
    ConstColorAdjust dark, light, packed;
    ConstColorGuildGetTint({3, 0}, &dark);
    ConstColorGuildGetTint({3, 15}, &light);
    ConstColorGuildGetTintPacked(3 * 16 + 15, &packed);
    EXPECT_TRUE(SameAdjust(light, packed));
    // Brightness moves only the offset between its two ends. Scale and hue depend on the colour id
    // alone, so they must match exactly.
    EXPECT_EQ(dark.scale, light.scale);
    EXPECT_EQ(dark.hue, light.hue);
    ConstColorAdjust middle;
    // Brightness 5 of 15 is one third of the way from the dark offset to the light one.
    ConstColorGuildGetTint({3, 5}, &middle);
    EXPECT_NEAR(middle.offset, dark.offset + (light.offset - dark.offset) / 3, 1e-6f);
}

TEST(ConstColorTest, CostumeSetsAreFoundByTheirKeys) {
    // Costume keys come from the data file; a key no set holds gives 0.
    for (u32 profession = 0; profession < COSTUME_PROFESSIONS; ++profession) {
        EXPECT_EQ(ConstCostumeFindHat(0xDEADBEEF, profession), 0u);
        EXPECT_EQ(ConstCostumeFindBody(0xDEADBEEF, profession), 0u);
        // Set numbers start at 1, and 0 is the answer for "not found". Counting down stops before
        // 0, so the unsigned counter never wraps.
        for (u32 set = COSTUME_HAT_COUNT; set >= 1; --set) {
            const u32 key = ConstCostumeGetHatKey(set, profession);
            // Sets may share a key, so the search need not return the set it started from. If sets
            // 2 and 5 held the same key, looking up the key of set 5 would give 2.
            const u32 found = ConstCostumeFindHat(key, profession);
            EXPECT_GE(found, 1u);
            EXPECT_LE(found, set); // the first set holding the key
            EXPECT_EQ(ConstCostumeGetHatKey(found, profession), key);
        }
        for (u32 set = 1; set <= COSTUME_BODY_COUNT; ++set) {
            const u32 found = ConstCostumeFindBody(ConstCostumeGetBodyKey(set, 0, profession), profession);
            EXPECT_GE(found, 1u);
            EXPECT_LE(found, set);
        }
    }
    // The first body set and the last hat set are read to pin the ends of the two tables under
    // numbering from 1.
    EXPECT_EQ(ConstCostumeGetBodyValue(1), 44u);
    EXPECT_EQ(ConstCostumeGetHatValue(COSTUME_HAT_COUNT), 44u);
}

TEST(ConstColorTest, CompositeTablesAndChoicesStayInsideTheirTables) {
    // Holds twenty values indexed by item type. Raising COMPOSITE_ITEM_TYPES without extending
    // this list would read past its end.
    const u32 components[] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (u32 type = 0; type < COMPOSITE_ITEM_TYPES; ++type)
        EXPECT_EQ(ConstCompositeGetComponent(type), components[type]);
    const u32 formats[] = {15, 19, 19, 23, 23, 23};
    // Blits 3 to 5 have no size of their own but still return a record, with 0 for both sides, so
    // the getter may be dereferenced for every blit id.
    const ConstCompositeDims dims[] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
    for (u32 blit = 0; blit < MODEL_NUM_TEX_BLITIDS; ++blit) {
        EXPECT_EQ(ConstCompositeGetFormat(blit), formats[blit]);
        EXPECT_EQ(ConstCompositeGetDims(blit)->width, dims[blit].width);
        EXPECT_EQ(ConstCompositeGetDims(blit)->height, dims[blit].height);
    }
    EXPECT_EQ(g_compositeBlitWidth, 256u);
    EXPECT_EQ(g_compositeBlitHeight, 128u);
    u32 count = 0;
    const ConstCompositeRect *rects = ConstCompositeGetLayout(1, 0, 0, 3, &count);
    // The loop below reads through this pointer, so a null has to end the test here.
    ASSERT_NE(rects, nullptr);
    for (u32 i = 0; i < count; ++i)
        EXPECT_LE(rects[i].left, rects[i].right);

    for (u32 race = 0; race < CHAR_RACES; ++race) {
        for (u32 sex = 0; sex < 2; ++sex) {
            for (u32 profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
                u32 hairCount = 0, skinCount = 0;
                const ConstColorEntry *hair = ConstColorHairGetChoices(race, sex, profession, &hairCount);
                const ConstColorEntry *skin = ConstColorSkinGetChoices(race, sex, profession, &skinCount);
                // Race 0 with profession 0 of the same sex serves as the base to measure from. The
                // subtraction below is only defined while both pointers lie in one array, and
                // offset plus count is the end of the slice. The counts returned here are not
                // used.
                const ConstColorEntry *hair0 = ConstColorHairGetChoices(0, sex, 0, &count);
                const ConstColorEntry *skin0 = ConstColorSkinGetChoices(0, sex, 0, &count);
                EXPECT_LE(hair - hair0 + hairCount, (long)CONST_HAIR_COLORS);
                EXPECT_LE(skin - skin0 + skinCount, (long)CONST_SKIN_COLORS);
            }
        }
    }
}

// Each statement runs in a child process, so the test goes on after the abort. The second argument
// is a regular expression matched against the error output: rewording an asserted condition breaks
// the match, and literal parentheses need escaping.
TEST(ConstColorDeathTest, AccessorsAssertTheirTables) {
    ConstColorAdjust adjust;
    EXPECT_DEATH(ConstItemColorMix(ITEM_COLOR_IDENTITY, 1, &adjust), "packed != ITEM_COLOR_IDENTITY");
    EXPECT_DEATH(ConstItemGetMaterialColor(ITEM_COLORS, 0), "color < ITEM_COLORS");
    EXPECT_DEATH(ConstItemGetStarter(0, 1, 0, nullptr), "chapter");
    EXPECT_DEATH(ConstItemPvpGetItem(ITEM_PVP_ITEM_COUNT), "index < ITEM_PVP_ITEM_COUNT");
    // Rows hold ten keys, for profession indexes 0 to 9.
    EXPECT_DEATH(ConstCostumeGetHatKey(1, 10), "profession < COSTUME_PROFESSIONS");
    EXPECT_DEATH(ConstCostumeGetBodyKey(1, 0, 10), "profession < COSTUME_PROFESSIONS");
    EXPECT_DEATH(ConstCostumeFindHat(601, 10), "profession < COSTUME_PROFESSIONS");
    // Set 0 is caught by the same comparison as a set that is too large, because 0 - 1 wraps to
    // the largest unsigned value.
    EXPECT_DEATH(ConstCostumeGetBodyValue(0), "set - 1 < COSTUME_BODY_COUNT");
    // Id 16 is the first that no longer fits the four bits of a packed guild colour.
    EXPECT_DEATH(ConstColorGuildGetTint({16, 0}, &adjust), "color.colorId < COLOR_COUNT_GUILD");
    u32 count;
    EXPECT_DEATH(ConstColorHairGetChoices(4, 0, 1, &count), "race < arrsize\\(s_colorInfo\\)");
}

} // namespace

} // namespace constitem_test
