// Character model lighting, dressing and stance: the shared two lights and
// their references, slot dressing with the hands set together, and the
// stance chosen from the sequences a model file has.
#include "vx/ui/uicharmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/gr/grlight.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "engine/model/modelswitch.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "tools/modelwrite/modelwrite.h"
#include "tests/support/item_records.h"

namespace ui_skin {
namespace {

// The numeric order of these ids matters: Model() sorts them, and the sequence indexes the tests
// expect are positions in that sorted list.
constexpr u32 SEQ_IDLE = 0x33E46F23;
constexpr u32 SEQ_U = 0x8985FC38, SEQ_S = 0x8985FC36, SEQ_W = 0x8985FC39, SEQ_H = 0x8985FC2C, SEQ_R = 0x8985FC35;

// Items of the tests: {id, type, two-handed}.
constexpr u32 SWORD = 11, BOW = 12, SHIELD = 13, HAMMER = 14, HELM = 15;
constexpr u32 SKELETON_FILE = 99001;

// Gives each test a fresh item table and an empty composite, and owns the models the tests make.
// The model state is reset on both sides of a test so that nothing loaded carries over.
class UiCharModel : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        IModelResetForTests();
        item_test::Reset();
        // The second value is the item's type, which picks the stance order. The last holds the
        // flags, of which only the two-handed one is used here.
        item_test::Set(SWORD, ItemData{0, 2, 0, 0, 0, 0});
        item_test::Set(BOW, ItemData{0, 5, 0, 0, 0, ITEM_DATA_FLAG_TWO_HANDED});
        item_test::Set(SHIELD, ItemData{0, 24, 0, 0, 0, 0});
        item_test::Set(HAMMER, ItemData{0, 15, 0, 0, 0, ITEM_DATA_FLAG_TWO_HANDED});
        item_test::Set(HELM, ItemData{0, 7, 0, 0, 0, 0});
        // A composite of a skeleton file the archive lacks: its slots work
        // without a model to show them on.
        m_composite = CompositeCreate(SKELETON_FILE, 0, {0, 0, 0}, nullptr, nullptr);
    }
    // Undoes SetUp backwards: the handles go while the item table and model state still stand, and
    // the base fixture is torn down last.
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        HandleRelease(m_composite);
        item_test::Reset();
        IModelResetForTests();
        UiSkinFixture::TearDown();
    }
    // A model whose skeleton has sequences of these ids (kept sorted).
    HModel Model(u32 fileId, std::vector<u32> ids) {
        MwModel m = MwSquareModel(2);
        // The square model's own textures and sequences are removed, so the file needs no texture
        // and has exactly the sequences asked for.
        m.geometry.materials[0].textures.clear();
        std::sort(ids.begin(), ids.end());
        m.skeleton.sequences.clear();
        for (u32 id : ids) {
            MwSequence seq;
            seq.id = id;
            m.skeleton.sequences.push_back(seq);
        }
        const std::vector<uint8_t> bytes = MwWriteLoadable(m);
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        // The model goes through the archive and the real loader instead of being built in memory.
        // Each test uses a file id of its own, 501 to 506.
        EXPECT_TRUE(ArchiveIoFileWrite(io, fileId, MDL_STREAM_LOADABLE, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, fileId, MDL_STREAM_LOADABLE, &opened);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(fileId, name);
        const MathVec3 at = {0, 0, 0};
        HModel model = ModelCreateEx(name, &at, 0, nullptr);
        EXPECT_NE(model, nullptr);
        // The fixture keeps the handle and releases it in TearDown, so a test must not release it.
        m_models.push_back(model);
        return model;
    }
    // Returns the index of the sequence being played and fails the test if there is none. A test
    // that expects no stance has to call IModelGetPlayedSequence itself.
    static u32 Played(HModel model, u32 *flags = nullptr) {
        u32 index = 0, f = 0;
        EXPECT_TRUE(IModelGetPlayedSequence(model, &index, &f));
        if (flags)
            *flags = f;
        return index;
    }

    HComposite m_composite = nullptr;
    std::vector<HModel> m_models;
};

// Scales a colour of 0 to 255 by its intensity. For 134, 164, 209 at 0.347, x is 209 x 0.347 / 255
// = 0.2844, y is 0.2232 and z is 0.1823.
MathVec3 Expected(u8 r, u8 g, u8 b, float intensity) {
    // Stored in the renderer's order: blue, green, red.
    return {b * intensity / 255.0f, g * intensity / 255.0f, r * intensity / 255.0f};
}

// Compares any three floats within 1e-5, so the light directions are checked with it too.
void ExpectColor(const MathVec3 &actual, const MathVec3 &expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST_F(UiCharModel, LightsFollowTheTableAndTheEffectsLevel) {
    for (u32 level : {0u, 2u}) {
        SCOPED_TRACE(level);
        // Has to come before UiCharLightBegin, because the first begin fixes the strength of the
        // lights.
        ModelSetEffectsLevel(level);
        UiCharLightBegin();
        // At level 2 both colours of both lights are halved, so the key light's 0.347 becomes
        // 0.1735.
        const float s = level ? 0.5f : 1.0f;
        CIGrLight *key = IGrLightFromHandle(IUiCharLightGet(0));
        CIGrLight *fill = IGrLightFromHandle(IUiCharLightGet(1));
        EXPECT_EQ(key->m_type, GR_LIGHT_DIRECTIONAL);
        ExpectColor(key->m_color, Expected(134, 164, 209, 0.347f * s));
        ExpectColor(key->m_color2, Expected(112, 98, 98, s));
        ExpectColor(fill->m_color, Expected(255, 205, 125, 0.323232f * s));
        // Black stays black at either strength, so this line checks only that the fill light adds
        // no second colour.
        ExpectColor(fill->m_color2, Expected(0, 0, 0, s));
        // Directions as given, normalised the renderer's way.
        MathVec3 keyDir, fillDir;
        // The expected directions go through the same normalising function as the lights, so its
        // rounding cannot cause a difference.
        MathVec3Normalize(&keyDir, {0.219465f, -0.845841f, 0.484308f});
        MathVec3Normalize(&fillDir, {0, -1, 0});
        ExpectColor(key->m_vector, keyDir);
        ExpectColor(fill->m_vector, fillDir);
        CIGrLightZone *zone = IGrLightZoneFromHandle(IUiCharLightGetZone());
        EXPECT_EQ(zone->m_flags, GR_LIGHT_ZONE_ISOLATED);
        EXPECT_EQ(key->m_zone, zone);
        // Drops the only reference, so key, fill and zone must not be used after this. The next
        // pass then builds new lights at its own level.
        UiCharLightEnd();
        EXPECT_EQ(IUiCharLightGet(0), nullptr);
        EXPECT_EQ(IUiCharLightGetZone(), nullptr);
    }
    // The level is global and outlives the test, so it is put back to full strength.
    ModelSetEffectsLevel(0);
}

TEST_F(UiCharModel, LaterBeginsShareTheFirstLights) {
    ModelSetEffectsLevel(0);
    UiCharLightBegin();
    const HGrLight first = IUiCharLightGet(0);
    // A begin that rebuilt the lights would now halve them, so the unchanged colour further down
    // shows that the second call only counts.
    ModelSetEffectsLevel(3);
    UiCharLightBegin();
    EXPECT_EQ(IUiCharLightGet(0), first);
    EXPECT_EQ(IUiCharLightGetRefCount(), 2u);
    // Still the strength of the first begin.
    ExpectColor(IGrLightFromHandle(first)->m_color, Expected(134, 164, 209, 0.347f));

    const HModel model = Model(501, {SEQ_U});
    HGrModel gr = IModelGetGrModel(model);
    UiCharLightSetModels(1, &gr);
    // Giving a model to the lights means putting it in their zone.
    EXPECT_EQ(IGrModelFromHandle(gr)->m_lightZone, IGrLightZoneFromHandle(IUiCharLightGetZone()));

    // Two begins need two ends: the first leaves the lights alive, the second frees them.
    UiCharLightEnd();
    EXPECT_EQ(IUiCharLightGet(0), first);
    UiCharLightEnd();
    EXPECT_EQ(IUiCharLightGetRefCount(), 0u);
    EXPECT_EQ(IUiCharLightGet(0), nullptr);
    ModelSetEffectsLevel(0);
}

TEST_F(UiCharModel, UnbalancedUseAsserts) {
    // Each EXPECT_DEATH statement runs in a child process, so the failing calls leave this
    // process's reference count alone.
    EXPECT_DEATH(UiCharLightEnd(), "s_charLightRefCount");
    HGrModel none = nullptr;
    EXPECT_DEATH(UiCharLightSetModels(1, &none), "s_charLightRefCount");
    // With a reference held the count check passes, and the check of the arguments is the one that
    // fires.
    UiCharLightBegin();
    EXPECT_DEATH(UiCharLightSetModels(0, &none), "count && models");
    UiCharLightEnd();
}

// An order lists seven letters, tried from left to right. Types 0 and 3 give the same order as
// type 46.
TEST_F(UiCharModel, StanceOrdersAndLetters) {
    struct Case {
        u32 type;
        const char *order;
    } cases[] = {{1, "wstuhcr"}, {2, "wstuhcr"}, {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},
                 {6, "phbuscr"}, {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"},
                 {28, "tsrcubh"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"}, {46, "usthbcr"},
                 {3, "usthbcr"},  {0, "usthbcr"}};
    for (const Case &c : cases)
        EXPECT_STREQ(UiCharStanceOrder(c.type), c.order) << c.type;
    // These are all the letters the orders above use. Their ids rise with the alphabet but not by
    // a fixed offset: a is 0x61 and ends in 0x25, w is 0x77 and ends in 0x39, so one subtraction
    // cannot replace the table.
    const char letters[] = "abcdhprstuwy";
    const u32 ids[] = {0x8985FC25, 0x8985FC26, 0x8985FC27, 0x8985FC28, 0x8985FC2C, 0x8985FC33,
                       0x8985FC35, 0x8985FC36, 0x8985FC37, 0x8985FC38, 0x8985FC39, 0x8985FC3B};
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(UiCharStanceSequenceId(letters[i]), ids[i]) << letters[i];
    // A zero letter gives the plain idle, which is how the search goes on once the seven letters
    // are used up.
    EXPECT_EQ(UiCharStanceSequenceId(0), SEQ_IDLE);
}

TEST_F(UiCharModel, StancePlaysTheFirstSequenceOfTheOrderTheModelHas) {
    // Sorted ids: SEQ_IDLE, SEQ_H, SEQ_R, SEQ_S, SEQ_U, SEQ_W at indexes 0..5.
    const HModel model = Model(502, {SEQ_W, SEQ_U, SEQ_S, SEQ_H, SEQ_R, SEQ_IDLE});
    struct Case {
        // The weapon's type gives the order, and the first letter whose sequence is in the model
        // wins. The bow tries b, which is missing, then s, which is at index 3. Mode 1 adds 2 to
        // the flags, so 16 becomes 18.
        u32 weapon;
        u32 mode;
        u32 index;
        u32 flags;
    } cases[] = {
        {SWORD, 0, 5, 16},  // "wstuhcr": w
        {BOW, 1, 3, 18},    // "bswuhcr": s, second mode
        {SHIELD, 0, 3, 16}, // "stuhbcr": s
        {HAMMER, 0, 1, 16}, // "hbwsucr": h
        {0, 0, 4, 16},      // no weapon "usthbcr": u
    };
    for (const Case &c : cases) {
        UiCharModelPlayStance(model, c.weapon, c.mode);
        u32 flags = 0;
        EXPECT_EQ(Played(model, &flags), c.index) << c.weapon;
        EXPECT_EQ(flags, c.flags) << c.weapon;
    }
    // Only the zero bytes' plain idle (index 1): found after the seven
    // letters.
    const HModel idle = Model(503, {0x10, SEQ_IDLE});
    // None of w, s, t, u, h, c, r is in this model, so only the zero byte after them can match.
    UiCharModelPlayStance(idle, SWORD, 0);
    EXPECT_EQ(Played(idle), 1u);
    // None of the order: index 0.
    const HModel bare = Model(504, {0x10, 0x20});
    // The fallback does not look at the id: whatever sequence sits first is played.
    UiCharModelPlayStance(bare, SWORD, 0);
    EXPECT_EQ(Played(bare), 0u);
    // A null model is a programming error and is not quietly ignored.
    EXPECT_DEATH(UiCharModelPlayStance(nullptr, 0, 0), "model");
}

TEST_F(UiCharModel, SlotsDressFromLiveItemsAndHiddenSlotsStayEmpty) {
    // The model has sequences a stance could use, so the closing check that nothing was played
    // means something.
    const HModel model = Model(505, {SEQ_U, SEQ_W});
    // The index is the slot. 99 was never put in the item table, so slot 3 lists an item that does
    // not exist. Each dye is its slot plus one.
    const u32 items[ITEM_EQUIP_SLOTS] = {0, 0, HELM, 99, HELM, 0, 0, HELM, HELM};
    const u32 dyes[ITEM_EQUIP_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        u32 slot;
        u32 flags;
        bool withDyes;
        u32 item;
        u32 dye;
    } cases[] = {
        {2, 0, true, HELM, 3}, {2, 0, false, HELM, 0},
        {3, 0, true, 0, 0},                                       // not a live item: an empty slot
        {4, 0, true, HELM, 5}, {4, UI_COMPOSITE_HIDE_SLOT_4, true, 0, 0},
        {7, UI_COMPOSITE_HIDE_SLOT_7, true, 0, 0}, {8, UI_COMPOSITE_HIDE_SLOT_8, true, 0, 0},
        {7, UI_COMPOSITE_HIDE_SLOT_4 | UI_COMPOSITE_HIDE_SLOT_8, true, HELM, 8},
    };
    // All cases dress the same composite. Hiding slot 4 therefore has to take off the helm that
    // the case before it put on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        // Without a dye list an item is worn with dye 0. In the last case the flags of slots 4 and
        // 8 leave slot 7 dressed, since a flag hides only its own slot.
        UiCompositeSetItem(m_composite, model, items, c.withDyes ? dyes : nullptr, c.slot, c.flags);
        EXPECT_EQ(CompositeGetSlotItem(m_composite, c.slot), c.item);
        EXPECT_EQ(CompositeGetSlotItemData(m_composite, c.slot).dyeColor, c.dye);
    }
    // No hand slot was touched, no stance played.
    u32 index = 0, flags = 0;
    EXPECT_FALSE(IModelGetPlayedSequence(model, &index, &flags));
}

TEST_F(UiCharModel, HandsAreSetTogetherAndTheMainHandDecidesTheStance) {
    // Sorted: SEQ_S 0, SEQ_U 1, SEQ_W 2.
    const HModel model = Model(506, {SEQ_W, SEQ_U, SEQ_S});
    const u32 dyes[ITEM_EQUIP_SLOTS] = {21, 22};
    // A two-handed main weapon empties the off hand, whatever it lists.
    const u32 twoHanded[ITEM_EQUIP_SLOTS] = {BOW, SHIELD};
    // Asking for either hand must give the same result, as both are set from the list each time.
    for (u32 slot : {0u, 1u}) {
        UiCompositeSetItem(m_composite, model, twoHanded, dyes, slot, UI_COMPOSITE_STANCE_MODE);
        EXPECT_EQ(CompositeGetSlotItem(m_composite, 0), BOW);
        EXPECT_EQ(CompositeGetSlotItemData(m_composite, 0).dyeColor, 21u);
        EXPECT_EQ(CompositeGetSlotItem(m_composite, 1), 0u);
        u32 flags = 0;
        EXPECT_EQ(Played(model, &flags), 0u); // bow: "bswuhcr", s first
        EXPECT_EQ(flags, 18u);
    }
    // Sword and shield: the off-hand change still plays the sword's stance.
    const u32 pair[ITEM_EQUIP_SLOTS] = {SWORD, SHIELD};
    // Only slot 1 is asked for, yet slot 0 must change from the bow to the sword.
    UiCompositeSetItem(m_composite, model, pair, dyes, 1, 0);
    EXPECT_EQ(CompositeGetSlotItem(m_composite, 0), SWORD);
    EXPECT_EQ(CompositeGetSlotItem(m_composite, 1), SHIELD);
    EXPECT_EQ(CompositeGetSlotItemData(m_composite, 1).dyeColor, 22u);
    EXPECT_EQ(Played(model), 2u); // sword "wstuhcr": w
    // The shield alone: its own stance.
    const u32 offOnly[ITEM_EQUIP_SLOTS] = {0, SHIELD};
    // The sword from the call before has to leave slot 0. With no main item listed, the shield's
    // own order applies, and its first letter s is at index 0.
    UiCompositeSetItem(m_composite, model, offOnly, nullptr, 1, 0);
    EXPECT_EQ(CompositeGetSlotItem(m_composite, 0), 0u);
    EXPECT_EQ(Played(model), 0u); // shield "stuhbcr": s
    // A stale main item counts as none.
    const u32 stale[ITEM_EQUIP_SLOTS] = {77, SHIELD};
    // 77 is not in the item table. The shield is still put on, but unlike the call above it does
    // not choose the stance: u at index 1 is played, not s at index 0.
    UiCompositeSetItem(m_composite, model, stale, nullptr, 0, 0);
    EXPECT_EQ(CompositeGetSlotItem(m_composite, 0), 0u);
    EXPECT_EQ(CompositeGetSlotItem(m_composite, 1), SHIELD);
    EXPECT_EQ(Played(model), 1u); // no weapon "usthbcr": u
}

} // namespace
} // namespace ui_skin
