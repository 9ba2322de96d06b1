// Composite characters: the asset search with its substitute and its
// placeholder, the player's size by height and sex, costumes in the
// equipment slots, the hooded costume, linked items scaled to a tall or
// short figure, appearance changes, the summary, and the safety of ids and
// items from servers and item data.
#include "vx/composite/composite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/composite_character.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"

namespace {

constexpr u32 SLOT_SKIN = 7, SLOT_PROFESSION = 3, SLOT_RACE = 4, SLOT_HEIGHT = 5, SLOT_SEX = 6;

u32 Appearance(u32 race, u32 sex, u32 profession, u32 height = 0) {
    return CharDataAppearancePack(SLOT_RACE, race) | CharDataAppearancePack(SLOT_SEX, sex) |
           CharDataAppearancePack(SLOT_PROFESSION, profession) | CharDataAppearancePack(SLOT_HEIGHT, height);
}

// Body costume set 1 of the costume table: its key for profession index 0
// and its parts for slots 5, 3, 6, 2 (parts 0..3).
constexpr u32 COSTUME_BODY = 501;
constexpr u32 COSTUME_PART[4] = {501, 502, 503, 504};
// Items of the tests.
enum : u32 {
    ITEM_COSTUME = 1,
    ITEM_HOOD,
    ITEM_CHEST,
    ITEM_SWORD,
    ITEM_NO_FILE,
    ITEM_UNKNOWN_COMPOSITE,
};
constexpr u32 CHEST = 520;        // composite item of type 15 (component 3), profession 1
constexpr u32 SWORD_FILE = 310100; // a weapon's model file

class Composite : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        item_test::Reset();
    }
    void TearDown() override {
        for (HComposite c : m_composites)
            HandleRelease(c);
        CompositeReleaseAll();
        CompositeDataClear();
        item_test::Reset();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }

    // The figure's files and data, with the costume parts and the chest as
    // items of profession 1.
    void StoreFigure(float height = 70) {
        MwCharacterDesc desc;
        desc.height = height;
        desc.points = MwCharacterPoints(height);
        desc.sequences = {MwCharSequence()};
        desc.sequences[0].id = MwLetteredSequenceId(1, 'u');
        desc.texture = Name(940);
        CompositeTestStoreFigure([&](uint32_t id, uint8_t stream,
                                     const std::vector<uint8_t> &bytes) { StoreStream(id, stream, bytes); },
                                 desc, Name(940));
        CwData data = CompositeTestFigureData();
        const CompositeCharacterFiles files;
        // Types of components 6, 3, 4, 2 for slots 5, 3, 6, 2.
        const unsigned partTypes[4] = {14, 15, 16, 17};
        for (unsigned i = 0; i < 4; ++i) {
            CwRecord r;
            r.flags = CwFlags(partTypes[i], COMPOSITE_TEST_PROFESSION);
            r.files[0] = r.files[5] = files.speck;
            CwSetRecord(&data, COSTUME_PART[i], r);
        }
        CwRecord chest;
        chest.flags = CwFlags(15, COMPOSITE_TEST_PROFESSION);
        chest.files[0] = chest.files[5] = files.speck;
        CwSetRecord(&data, CHEST, chest);
        CompositeTestLoadData(data);
    }
    HComposite Player(u32 appearance, HModel *model = nullptr, float *scale = nullptr) {
        HComposite c = CompositePlayerCreate(0, COMPOSITE_RESOLUTION_FULL, appearance, {0, 0, 0}, model, scale);
        m_composites.push_back(c);
        return c;
    }
    static CompositePlayerState State(HComposite c) {
        CompositePlayerState state = {};
        EXPECT_TRUE(ICompositeGetPlayerState(c, &state));
        return state;
    }
    static void Item(u32 id, u32 fileId, u8 type, u32 flags, u16 colorWord = 0, u8 colorByte = 0) {
        item_test::Set(id, ItemData{fileId, type, colorByte, colorWord, 0, flags});
    }

    std::vector<HComposite> m_composites;
};

TEST_F(Composite, AMissingRaceIsSubstitutedOnceAndNoAssetsGiveAPlaceholder) {
    StoreFigure();
    // Race 1 has no assets: the search goes on to race 2, then race 0.
    HModel model = nullptr;
    const HComposite c = Player(Appearance(1, 0, 1), &model);
    EXPECT_EQ(LogCount(u"Composite: Missing skeleton [race 1, sex 0, profession 1]"), 1u);
    EXPECT_EQ(LogCount(u"Composite: Substituting [race 0, sex 0, profession 1]"), 1u);
    const CompositePlayerState state = State(c);
    EXPECT_EQ(state.race, 0u);
    EXPECT_EQ(state.sex, 0u);
    EXPECT_EQ(state.profession, 1u);
    EXPECT_EQ(state.baseIds[0], (u32)COMPOSITE_TEST_FACE);
    EXPECT_EQ(state.baseIds[3], (u32)COMPOSITE_TEST_BODY_PART); // type 3
    EXPECT_EQ(state.baseIds[4], COMPOSITE_TEST_BODY_PART + 2u); // type 5
    // The first update puts the parts on the skeleton.
    EXPECT_FALSE(ModelIsBuilt(model));
    CompositeUpdatePending();
    EXPECT_TRUE(ModelIsBuilt(model));
    EXPECT_EQ(ICompositeGetPendingCount(), 0u);
    HandleRelease(model);

    // Without any composite data the character is a placeholder, not the
    // end of the client; it still wears what it is given.
    CompositeDataClear();
    Logged().clear();
    const HComposite placeholder = Player(Appearance(0, 1, 3), &model);
    EXPECT_EQ(LogCount(u"Failed to find any composite assets"), 1u);
    EXPECT_EQ(LogCount(u"Substituting"), 0u);
    EXPECT_FALSE(ModelIsBuilt(model));
    Item(ITEM_CHEST, CHEST, 15, ITEM_FLAG_COMPOSITE);
    CompositeSetSlotItem(placeholder, 3, ITEM_CHEST, 0);
    CompositeUpdatePending();
    EXPECT_EQ(CompositeGetSlotItem(placeholder, 3), (u32)ITEM_CHEST);
    CompositeSummary summary;
    ASSERT_TRUE(CompositeGetSummary(placeholder, &summary));
    EXPECT_EQ(summary.appearance, Appearance(0, 1, 3));
    EXPECT_EQ(summary.count, 1u);
    EXPECT_EQ(summary.ids[0], CHEST);
    HandleRelease(model);
}

TEST_F(Composite, APlayerIsSizedByHeightAndSex) {
    StoreFigure();
    // Profession 1's base size is 1.05: 0.97 to 1.13 over the heights, and
    // 0.06 less for sex 1.
    const struct {
        u32 sex, height;
        float scale;
    } rows[] = {{0, 0x8, 0.97f}, {0, 0x7, 1.13f}, {0, 0x0, 0.97f + 0.16f / 15 * 8}, {1, 0x8, 0.91f},
                {1, 0x7, 1.07f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.height);
        HModel model = nullptr;
        float scale = 0;
        Player(Appearance(0, row.sex, 1, row.height), &model, &scale);
        EXPECT_NEAR(scale, row.scale, 1e-5f);
        EXPECT_FLOAT_EQ(ModelGetScale(model), scale);
        HandleRelease(model);
    }
}

TEST_F(Composite, ABodyCostumeReplacesTheBodySlotsAndGoesAgain) {
    StoreFigure();
    const HComposite c = Player(Appearance(0, 0, 1));
    Item(ITEM_CHEST, CHEST, 15, ITEM_FLAG_COMPOSITE, 0x1234, 0);
    CompositeSetSlotItem(c, 3, ITEM_CHEST, 0);
    EXPECT_EQ(State(c).itemIds[3], CHEST);

    // The costume body in slot 7, dyed: slots 5, 3, 6, 2 show its parts in
    // its colour, flagged as dyed composite items.
    Item(ITEM_COSTUME, COSTUME_BODY, 30, 0);
    CompositeSetSlotItem(c, 7, ITEM_COSTUME, 0x0777);
    const u32 slots[4] = {5, 3, 6, 2};
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(slots[i]);
        const ItemData shown = CompositeGetSlotItemData(c, slots[i]);
        EXPECT_EQ(shown.fileId, COSTUME_PART[i]);
        EXPECT_EQ(shown.dataFlags & 0x20000006u, 0x20000006u);
        EXPECT_EQ(shown.dyeColor, 0x0777u);
    }
    EXPECT_EQ(CompositeGetSlotItem(c, 3), (u32)ITEM_CHEST) << "the item stays, the costume is shown";
    const CompositePlayerState dressed = State(c);
    EXPECT_EQ(dressed.itemIds[3], COSTUME_PART[1]);
    EXPECT_EQ(dressed.itemIds[6], COSTUME_PART[0]);
    EXPECT_EQ(dressed.itemIds[4], COSTUME_PART[2]);
    EXPECT_EQ(dressed.itemIds[2], COSTUME_PART[3]);

    // Taking it off gives the chest its own look back and empties the rest.
    CompositeSetSlotItem(c, 7, 0, 0);
    const ItemData chest = CompositeGetSlotItemData(c, 3);
    EXPECT_EQ(chest.fileId, CHEST);
    EXPECT_EQ(chest.dyeColor, 0x1234u);
    EXPECT_EQ(CompositeGetSlotItemData(c, 5).fileId, 0u);
    const CompositePlayerState undressed = State(c);
    EXPECT_EQ(undressed.itemIds[3], CHEST);
    EXPECT_EQ(undressed.itemIds[6], 0u);
    EXPECT_EQ(undressed.itemIds[2], 0u);
}

TEST_F(Composite, TheHoodedCostumeHidesFaceAndHairUntilRemoved) {
    StoreFigure();
    const HComposite c = Player(Appearance(0, 0, 1));
    CompositeUpdatePending();
    Item(ITEM_HOOD, COMPOSITE_COSTUME_HOODED, 30, 0);
    CompositeSetSlotItem(c, 7, ITEM_HOOD, 0);
    CompositePlayerState state = State(c);
    EXPECT_EQ(state.baseVisible & 0x7u, 0u);
    EXPECT_EQ(state.itemVisible & 0x7u, 0u);
    EXPECT_EQ(state.geometryDirty & 0x7u, 0x7u);
    CompositeSetSlotItem(c, 7, 0, 0);
    state = State(c);
    EXPECT_EQ(state.baseVisible & 0x7u, 0x7u);
    EXPECT_EQ(state.itemVisible & 0x7u, 0x7u);
}

TEST_F(Composite, ALinkedWeaponIsScaledToAnUnusuallyTallFigure) {
    MwCharacterDesc weapon;
    weapon.height = 10;
    // A downloaded file: its own stream and the converted ones.
    StoreStream(SWORD_FILE, 0, MwWriteLoadable(MwCharacterModel(weapon)));
    StoreModel(SWORD_FILE, MwCharacterModel(weapon));
    Item(ITEM_SWORD, SWORD_FILE, 2, 0);
    const struct {
        float height, scale;
    } rows[] = {{100, 1.2f}, {60, 1.0f}, {40, 0.8f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.height);
        MwCharacterDesc figure;
        figure.height = row.height;
        figure.points = MwCharacterPoints(row.height);
        const u32 file = 310200 + (u32)row.height;
        StoreModel(file, MwCharacterModel(figure));
        HModel model = nullptr;
        const HComposite c = CompositeCreate(file, 0, {0, 0, 0}, &model, nullptr);
        m_composites.push_back(c);
        CompositeSetSlotItem(c, 0, ITEM_SWORD, 0);
        CompositeUpdatePending();
        HModel sword = CompositeGetSlotModel(c, 0);
        ASSERT_NE(sword, nullptr);
        EXPECT_FLOAT_EQ(ModelGetScale(sword), row.scale);
        HandleRelease(sword);
        HandleRelease(model);
    }
}

TEST_F(Composite, AppearanceChangesKeepTheBodyOrAskForANewComposite) {
    StoreFigure();
    const u32 appearance = Appearance(0, 0, 1);
    HModel model = nullptr;
    const HComposite c = Player(appearance, &model);
    CompositeUpdatePending();
    float scale = 0;
    // Another sex (or race, or profession) is another body: 0, nothing done.
    EXPECT_EQ(CompositeSetAppearance(c, Appearance(0, 1, 1), &scale), 0u);
    EXPECT_FLOAT_EQ(scale, ModelGetScale(model));
    EXPECT_EQ(State(c).textureDirty, 0u);
    // Another skin colour blits every component again.
    EXPECT_EQ(CompositeSetAppearance(c, appearance | CharDataAppearancePack(SLOT_SKIN, 1), &scale), 1u);
    EXPECT_EQ(State(c).textureDirty, 0xFFFFu);
    EXPECT_EQ(ICompositeGetPendingCount(), 1u);
    // Another height resizes.
    EXPECT_EQ(CompositeSetAppearance(c, appearance | CharDataAppearancePack(SLOT_SKIN, 1) |
                                            CharDataAppearancePack(SLOT_HEIGHT, 0x7),
                                     &scale),
              1u);
    EXPECT_NEAR(scale, 1.13f, 1e-5f);
    HandleRelease(model);
}

TEST_F(Composite, TheSummaryListsDyedCompositeItemsAndIsZeroWithoutAComposite) {
    CompositeSummary summary;
    memset(&summary, 0xAB, sizeof(summary));
    EXPECT_EQ(CompositeGetSummary(nullptr, &summary), 0u);
    const CompositeSummary zero = {};
    EXPECT_EQ(memcmp(&summary, &zero, sizeof(summary)), 0);
    EXPECT_DEATH(CompositeGetSummary(nullptr, nullptr), "summary");

    StoreFigure();
    const HComposite c = Player(Appearance(0, 0, 1));
    // Slot 4 dyed with byte 0 (reported as 43), slot 2 dyed with byte 9,
    // slot 6 not a composite item, slot 3 undyed.
    Item(10, 601, 14, ITEM_FLAG_COMPOSITE | COMPOSITE_ITEM_FLAG_DYED, 0x11, 0);
    Item(11, 602, 14, ITEM_FLAG_COMPOSITE | COMPOSITE_ITEM_FLAG_DYED, 0x22, 9);
    Item(12, 603, 2, 0);
    Item(13, CHEST, 15, ITEM_FLAG_COMPOSITE, 0x44, 5);
    CompositeSetSlotItem(c, 3, 13, 0);
    CompositeSetSlotItem(c, 6, 12, 0);
    CompositeSetSlotItem(c, 2, 11, 0);
    CompositeSetSlotItem(c, 4, 10, 0);
    CompositeSetCurrent(c);
    memset(&summary, 0xAB, sizeof(summary));
    ASSERT_EQ(CompositeGetSummary(nullptr, &summary), 1u);
    EXPECT_EQ(summary.appearance, Appearance(0, 0, 1));
    ASSERT_EQ(summary.count, 3u);
    const u32 ids[3] = {601, 602, CHEST}, words[3] = {0x11, 0x22, 0x44}, bytes[3] = {43, 9, 0};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(summary.ids[i], ids[i]);
        EXPECT_EQ(summary.colorWords[i], words[i]);
        EXPECT_EQ(summary.colorBytes[i], bytes[i]);
    }
    EXPECT_EQ(summary.ids[3], 0xABABABABu) << "entries past the count keep the caller's";
}

TEST_F(Composite, IdsAndItemsFromServersAreLoggedAndSkipped) {
    StoreFigure();
    const HComposite c = Player(Appearance(0, 0, 1));
    // A composite id without a record, an item without a file, an item the
    // client does not hold.
    CompositeSetItem(c, 9999, 0, 0);
    EXPECT_EQ(LogCount(u"composite id 9999 has no record"), 1u);
    Item(ITEM_UNKNOWN_COMPOSITE, 9998, 15, ITEM_FLAG_COMPOSITE);
    CompositeSetSlotItem(c, 5, ITEM_UNKNOWN_COMPOSITE, 0);
    CompositeSetSlotItem(c, 5, 0, 0);
    EXPECT_EQ(LogCount(u"composite id 9998 has no record"), 2u) << "worn and taken off";
    Item(ITEM_NO_FILE, 0, 2, 0);
    CompositeSetSlotItem(c, 0, ITEM_NO_FILE, 0);
    EXPECT_EQ(LogCount(u"has no file and is not shown"), 1u);
    CompositeSetSlotItem(c, 1, 4242, 0);
    EXPECT_EQ(LogCount(u"unknown item 4242"), 1u);
    EXPECT_EQ(CompositeGetSlotItem(c, 1), 0u);
    CompositeUpdatePending();
    // Wrong handles and slots are the caller's faults.
    EXPECT_DEATH(CompositeSetSlotItem(c, ITEM_EQUIP_SLOTS, 0, 0), "equipSlot < ITEM_EQUIP_SLOTS");
    EXPECT_DEATH(CompositeSetItem(c, 0, 0, 0), "id");
    EXPECT_DEATH(CompositeSetAppearance(nullptr, 0, nullptr), "composite \\|\\| s_controlledPlayer");
}

} // namespace
