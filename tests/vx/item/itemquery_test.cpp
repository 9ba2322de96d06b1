// The item queries over records, bags and inventories made through the real
// item table and inventory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "tests/support/item_records.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemtype.h"

namespace item_query_test {

// Checks the read side of the item client on small worlds that the tests build for themselves. The
// fixture sets a property context and fills the item type table, Item stores a record with its
// detail, and the item_test helpers arrange records in bags and equipment slots of one inventory.
// The queries then take bare ids or slots, so test and query meet through the shared client state.
// Defaults for absent data are checked as closely as the answers themselves.
constexpr u32 INVENTORY = 7;
constexpr u32 SWORD = 100;     // type 2: main hand
constexpr u32 END = ITEM_CODE_GROUP_END;

class ItemQuery : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ItemTypeTableFill();
    }
    // Undoes SetUp from the inside out: records and text buffers go while the context is still
    // current, and the context is unset before it is destroyed.
    void TearDown() override {
        item_test::Reset();
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // A detailed item of a type with codes.
    void Item(u32 id, u32 type, std::vector<u32> codes = {}, u32 dataFlags = 0, u32 quantity = 1) {
        item_test::Set(id, ItemData{1000 + id, (u8)type, 0, 0, 10, dataFlags});
        item_test::Detail(id, quantity, TextEncodeId(9000), (u32)codes.size(), codes.data());
    }
    PropContext *m_context = nullptr;
};

TEST_F(ItemQuery, CodeListReadersAndTheirDefaults) {
    Item(SWORD, 2, {ItemCodeMake(587, 0, 3), ItemCodeMake(592, 0, 7, END)});
    // The group end sits on the first word, yet the values of the later words are expected too, so
    // a group end must not stop the readers.
    Item(101, 0, {ItemCodeMake(590, 0x34, 0x12, END), ItemCodeMake(606, 0, 4), ItemCodeMake(647, 5, 0),
                  ItemCodeMake(648, 2, 0), ItemCodeMake(598, 9, 1), ItemCodeMake(614, 3, 0)});
    // Preset to 99 so that a stored 0 can be told from an untouched variable.
    u32 components = 99;
    // Without a dye code: 14, and 0 stored.
    EXPECT_EQ(ItemCliGetColor(SWORD, &components), ITEM_COLOR_NONE);
    EXPECT_EQ(components, 0u);
    // value10 sits above value8: 0x12 << 8 | 0x34 gives 0x1234. Kind 598 below joins its parts the
    // same way, 1 << 8 | 9 giving 0x109.
    EXPECT_EQ(ItemCliGetColor(101, &components), 0x1234u);
    EXPECT_EQ(components, 0x1234u);
    // Both items go through each query, so a row pairs a found value with the default for a list
    // lacking that kind. The last row has no kind 603 word on either side and expects 46 twice.
    const struct {
        u32 (*query)(u32);
        u32 sword, other;
    } rows[] = {
        {ItemCliGetDamageType, 3, ITEM_DAMAGE_TYPE_NONE}, {ItemCliGetElement, 7, ITEM_ELEMENT_NONE},
        {ItemCliGetTool, ITEM_TOOL_NONE, 4},             {ItemCliGetBookId, ITEM_BOOK_NONE, 5},
        {ItemCliGetBookPage, 0, 2},                      {ItemCliGetKind598Value, 0, 0x109},
        {ItemCliGetKind614Value, 0, 3},                  {ItemCliGetUpgradeItemType, 46, 46},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.query(SWORD), row.sword);
        EXPECT_EQ(row.query(101), row.other);
    }
    // PvP index: only with the PvP data flag, and only for rows that exist.
    Item(102, 2, {ItemCodeMake(630, 0, 0)}, ITEM_DATA_FLAG_PVP);
    // Both fields filled give 0x3FF << 8 | 0xFF = 0x3FFFF, the largest 18-bit value.
    Item(103, 2, {ItemCodeMake(630, 0xFF, 0x3FF)}, ITEM_DATA_FLAG_PVP);
    Item(104, 2, {ItemCodeMake(630, 0, 0)});
    EXPECT_EQ(ItemCliGetPvpItemIndex(103), 0u) << "an index past the table";
    EXPECT_EQ(ItemCliGetPvpItemIndex(104), 0u);
    // Detail values by data flag 0x40; lenient about unknown ids.
    u32 value = 1;
    EXPECT_TRUE(ItemCliGetValue(SWORD, &value));
    EXPECT_FALSE(ItemCliGetFlaggedValue(SWORD, &value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(ItemCliGetValue(12345, &value));
    EXPECT_EQ(ItemCliGetFormula(SWORD), ITEM_FORMULA_NONE);
    EXPECT_EQ(ItemCliGetFormulaLevel(SWORD), 0u);
}

// A PvP item's requirement comes from its row's code list: the first
// requirement word, before any later attribute word; a row without codes
// asks for nothing.
TEST_F(ItemQuery, PvpItemRequirementsFromTheirRows) {
    u32 attribute = 0, level = 0;
    EXPECT_TRUE(ItemCliGetPvpItemRequirement(0, &attribute, &level));
    EXPECT_EQ(attribute, 17u);
    EXPECT_EQ(level, 9u);
    // Neither check expects 7, so they show that a refusal still writes both outputs.
    attribute = level = 7;
    EXPECT_FALSE(ItemCliGetPvpItemRequirement(1, &attribute, &level));
    EXPECT_EQ(attribute, CHAR_ATTRIBS);
    EXPECT_EQ(level, 0u);
}

TEST_F(ItemQuery, InventoryPlacesAndCounts) {
    // 25 items in two carried bags, 8 equipped.
    item_test::Inventory(INVENTORY);
    Item(900, ITEM_TYPE_BAG);
    // A bag's slot, id and size are separate numbers: slot 0 holds bag 1 with 20 places, slot 1
    // holds bag 2 with 10. ItemCliGetBagId below turns the slot into the id.
    ItemClient::CBag *first = item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 0, 1, 20);
    ItemClient::CBag *second = item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 1, 2, 10, 900);
    ItemClient::CBag *auxiliary = item_test::Bag(INVENTORY, ITEM_BAG_AUXILIARY, ITEM_BAG_SLOT_AUXILIARY, 3, 5);
    // Items 200 to 219 fill the first bag; 220 starts the second at place 0 and 224 ends at place
    // 4.
    for (u32 i = 0; i < 25; ++i) {
        Item(200 + i, 0);
        item_test::Place(INVENTORY, i < 20 ? first : second, i < 20 ? i : i - 20, 200 + i);
    }
    for (u32 slot = 0; slot < 8; ++slot) {
        Item(300 + slot, slot == 0 ? 2 : 7);
        item_test::Equip(INVENTORY, slot, 300 + slot);
    }
    u32 ids[40], count = 0;
    ItemCliGetCarriedItems(INVENTORY, 40, ids, &count);
    EXPECT_EQ(count, 33u);
    // A limit below the total of 25 + 8 = 33 cuts the list: the bag items come first and leave
    // room for 5 equipped ones, 300 to 304.
    ItemCliGetCarriedItems(INVENTORY, 30, ids, &count);
    ASSERT_EQ(count, 30u);
    EXPECT_EQ(ids[24], 224u);
    EXPECT_EQ(ids[25], 300u) << "then the equipped items";
    EXPECT_EQ(ids[29], 304u);

    // Equipped items, an empty slot and an inventory the client lacks.
    u32 visible = 7;
    EXPECT_EQ(ItemCliGetEquippedItem(INVENTORY, 0, &visible), 300u);
    EXPECT_EQ(visible, 1u);
    visible = 7;
    EXPECT_EQ(ItemCliGetEquippedItem(INVENTORY, 8, &visible), 0u);
    EXPECT_EQ(visible, 0u) << "an empty slot stores 0";
    EXPECT_EQ(ItemCliGetEquippedItem(INVENTORY + 1, 0, nullptr), 0u);
    EXPECT_EQ(ItemCliGetEquippedSlot(300), 0u);
    // 0 is a real equipment slot, so an item lying in a bag needs the separate none value.
    EXPECT_EQ(ItemCliGetEquippedSlot(200), ITEM_EQUIP_SLOT_NONE);

    // The same sword: equippable in a carried bag, not in the auxiliary bag.
    Item(400, 2);
    item_test::Place(INVENTORY, second, 5, 400);
    EXPECT_TRUE(ItemCliIsEquippable(400));
    Item(401, 2);
    // Same type, different place: the full check looks at the bag as well, while the type check
    // ignores it and still accepts 401.
    item_test::Place(INVENTORY, auxiliary, 0, 401);
    EXPECT_FALSE(ItemCliIsEquippable(401));
    EXPECT_TRUE(ItemCliIsTypeEquippable(401));
    EXPECT_FALSE(ItemCliIsTypeEquippable(900)) << "bags go to no slot";
    EXPECT_EQ(ItemCliTypeGetEquipSlot(46), ITEM_EQUIP_SLOT_NONE);

    // The player's inventory and its bags.
    ASSERT_TRUE(ItemCliHasInventory());
    EXPECT_EQ(ItemCliGetInventoryId(), INVENTORY);
    EXPECT_EQ(ItemCliGetItemInventoryId(400), INVENTORY);
    EXPECT_EQ(ItemCliGetItemInventoryId(12345), 0u);
    EXPECT_EQ(ItemCliGetContainerBagSlot(400), 1u);
    EXPECT_EQ(ItemCliGetBagId(1), 2u);
    EXPECT_EQ(ItemCliGetBagId((u32)-1), 0u);
    EXPECT_EQ(ItemCliGetBagItemId(1), 900u);
    EXPECT_EQ(ItemCliGetBagItemId(0), 0u) << "a bag that is no item";
    // Items 220 to 224 and sword 400 make 6; 401 lies in the auxiliary bag and does not count
    // here.
    EXPECT_EQ(ItemCliGetBagItemCount(1), 6u);
    EXPECT_EQ(ItemCliGetBagSlotCount(1), 10u);
    EXPECT_EQ(ItemCliGetBagSlotCount(4), 0u);
    u32 bagSlot = 0;
    ItemCliGetBagInfo(900, &bagSlot, &count);
    EXPECT_EQ(bagSlot, 1u);
    EXPECT_EQ(count, 6u);
    CArray<u32> slots;
    // The array has one entry per place, with 0 for an empty one, so the index is the place in the
    // bag.
    ItemCliGetBagBySlot(1, &slots);
    ASSERT_EQ(slots.Count(), 10u);
    EXPECT_EQ(slots[0], 220u);
    EXPECT_EQ(slots[5], 400u);
    EXPECT_EQ(slots[9], 0u);
    // The answer depends on the slot number, not on a bag being there: slot 4 is empty in this
    // inventory and still counts.
    EXPECT_TRUE(ItemCliIsCarriedBagSlot(4));
    EXPECT_FALSE(ItemCliIsCarriedBagSlot(5));
}

TEST_F(ItemQuery, UpgradesFitByKindTypeAndProfession) {
    // Swords (type 2, mask 0x1E9) take kind 0x10000 upgrades aimed at type 2
    // or at group 40 (mask bit 0); group 0 (bit 1) is not theirs.
    Item(SWORD, 2);
    Item(500, ITEM_TYPE_UPGRADE, {ItemCodeMake(603, 0, 2, END)}, 0x10000);
    // 0x1E9 is 1 1110 1001 in binary, with bit 0 set and bit 1 clear, so 501 fits and 502 does
    // not.
    Item(501, ITEM_TYPE_UPGRADE, {ItemCodeMake(603, 0, 40, END)}, 0x10000);
    Item(502, ITEM_TYPE_UPGRADE, {ItemCodeMake(603, 0, 0, END)}, 0x10000);
    Item(503, ITEM_TYPE_UPGRADE, {ItemCodeMake(603, 0, 2, END)}, 0x10000 | 0x100000);
    // Matches 500 in kind and target but has the sword's own type, so the type alone causes the
    // refusal.
    Item(504, 2, {ItemCodeMake(603, 0, 2, END)}, 0x10000);
    EXPECT_TRUE(ItemCliCanApplyUpgrade(SWORD, 500));
    EXPECT_TRUE(ItemCliCanApplyUpgrade(SWORD, 501));
    EXPECT_FALSE(ItemCliCanApplyUpgrade(SWORD, 502));
    EXPECT_FALSE(ItemCliCanApplyUpgrade(SWORD, 503)) << "two kinds at once";
    EXPECT_FALSE(ItemCliCanApplyUpgrade(SWORD, 504)) << "no upgrade component";
    EXPECT_EQ(ItemCliGetUpgradeItemType(500), 2u);
    // Professions: the component's must be 11 or the base item's.
    ItemCliGetItem(SWORD)->profession = 3;
    // These edits go into the stored records through the returned pointer and stay, so the order
    // of the checks matters: 4 against 3 fails, 3 against 3 passes, and the none value passes
    // against 3.
    ItemCliGetItem(500)->profession = 4;
    EXPECT_FALSE(ItemCliCanApplyUpgrade(SWORD, 500));
    ItemCliGetItem(500)->profession = 3;
    EXPECT_TRUE(ItemCliCanApplyUpgrade(SWORD, 500));
    ItemCliGetItem(500)->profession = ITEM_PROFESSION_NONE;
    EXPECT_TRUE(ItemCliCanApplyUpgrade(SWORD, 500));
}

TEST_F(ItemQuery, NamesFromTheCacheOrComposed) {
    Item(600, 0, {ItemCodeMake(528, 15, 0, END)}, ITEM_DATA_FLAG_MARKER_TEXT, 25);
    // All cached flags: the cached texts.
    EXPECT_EQ(coded_dump::Dump(ItemCliGetName(600, 0xFF, 0)), "2367{c1:(2357{n1:25 c1:9000})}");
    // Plain, for other counts: composed.
    EXPECT_EQ(coded_dump::Dump(ItemCliGetName(600, 0x2, 3)), "2357{n1:3 c1:9000}");
    EXPECT_EQ(coded_dump::Dump(ItemCliGetName(600, 0, 0)), "9000");
    const char16_t *name = nullptr, *description = nullptr;
    // A count of 0 falls back to the item's own quantity, hence 25. With flags 0, as in the last
    // check, the marker text stays out.
    ItemCliGetTextsPlain(600, 0x12, 0, &name, &description);
    EXPECT_EQ(coded_dump::Dump(name), "2357{n1:25 c1:9000}");
    EXPECT_EQ(coded_dump::Dump(description), "2436{c1:2372 n1:15} + 2 + 77462") << "the marker text appended";
    EXPECT_EQ(coded_dump::Dump(ItemCliGetDescription(600, 0, 0)), "2436{c1:2372 n1:15}");
}

} // namespace item_query_test
