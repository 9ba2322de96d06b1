// The item records: summaries and details through the item table, the code
// lookups, the refusal of ids the table must not grow to, and the item type
// table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "tests/support/item_records.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemtype.h"

using ItemClient::CItem;

namespace {

// A code word from its parts.
constexpr u32 Code(u32 kind, u32 value10, u32 value8, u32 flags = 0) {
    return (kind << ITEM_CODE_KIND_SHIFT) | flags | ((value10 & 0x3FF) << 8) | (value8 & 0xFF);
}

std::vector<std::u16string> &Logged() {
    static std::vector<std::u16string> s_logged;
    return s_logged;
}
void Collect(int, const char16_t *text) {
    Logged().push_back(text);
}

class ItemRecords : public testing::Test {
protected:
    void SetUp() override {
        m_context = item_test::Context();
        item_test::Reset();
        Logged().clear();
        LogHandlerAdd(Collect);
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        item_test::Reset();
    }

    CItem *Summary(u32 itemId, u32 rawFileId, u8 type, u32 dataFlags = 0, u16 formulaPlusOne = 0,
                   u8 formulaLevel = 0, u32 *existed = nullptr) {
        u32 was;
        CItem *item = m_context->itemTable.SetSummary(m_context, itemId, rawFileId, type, 2, 0x321, formulaPlusOne,
                                                      formulaLevel, dataFlags, 75, &was);
        if (existed)
            *existed = was;
        return item;
    }
    void Detail(u32 itemId, std::vector<u32> codes, const char16_t *name = u"\x0108\x0101") {
        m_context->itemTable.SetDetail(m_context, itemId, 9, 0x10019, name, (u32)codes.size(), codes.data());
    }

    ItemCliContext *m_context = nullptr;
};

// A summary grows the table to its id: the ids between stay empty, and the
// fresh record holds the summary and the defaults.
TEST_F(ItemRecords, SummaryGrowsTheTableAndStartsTheRecord) {
    u32 existed = 7;
    CItem *item = Summary(100, 0x80000000u | 4321, 17, ITEM_FLAG_COMPOSITE, 0, 5, &existed);
    EXPECT_EQ(existed, 0u);
    EXPECT_EQ(m_context->itemTable.Count(), 101u);
    for (u32 id : {0u, 1u, 50u, 99u, 101u, 5000u})
        EXPECT_EQ(ItemCliValidate(id), 0u) << id;
    ASSERT_EQ(ItemCliValidate(100), 1u);
    EXPECT_EQ(ItemCliGetData(100), &item->data);
    EXPECT_EQ(item->id, 100u);
    EXPECT_EQ(item->data.fileId, 4321u);
    EXPECT_EQ(item->data.type, 17u);
    EXPECT_EQ(item->data.variant, 2u);
    EXPECT_EQ(item->data.dyeColor, 0x321u);
    EXPECT_EQ(item->data.value, 75u);
    EXPECT_EQ(item->data.dataFlags, ITEM_FLAG_COMPOSITE);
    EXPECT_EQ(item->quantity, 1u);
    EXPECT_EQ(item->formula, ITEM_FORMULAS);
    EXPECT_EQ(item->formulaLevel, 0u) << "no formula, no level";
    EXPECT_EQ(item->profession, ITEM_PROFESSION_NONE);
    EXPECT_EQ(item->codeCount, 0u);
    EXPECT_FALSE(item->IsDetailHigh());

    // A formula travels as formula + 1.
    item = Summary(3, 77, 2, 0, 1, 4);
    EXPECT_EQ(item->formula, 0u);
    EXPECT_EQ(item->formulaLevel, 4u);
    EXPECT_EQ(m_context->itemTable.Count(), 101u);
}

// A second summary of an assigned, detailed, priced item in an inventory:
// the assignment and the details go, the price and the inventory bit stay.
TEST_F(ItemRecords, SecondSummaryDropsDetailsAndKeepsPriceAndPlace) {
    CItem *item = Summary(12, 500, 2);
    Detail(12, {Code(ITEM_KIND_DAMAGE_TYPE, 3, 0)});
    m_context->itemTable.SetPrice(m_context, 12, 250);
    item->internalFlags |= ITEM_INTERNAL_ASSIGNED | ITEM_FLAG_INTERNAL_INVENTORY;
    item->slot = 4;
    item->equipSetMask = 0x3;
    ASSERT_TRUE(item->IsDetailHigh());

    u32 existed = 0;
    EXPECT_EQ(Summary(12, 501, 2, 0, 0, 0, &existed), item);
    EXPECT_EQ(existed, 1u);
    EXPECT_FALSE(item->IsAssigned());
    EXPECT_FALSE(item->IsDetailHigh());
    EXPECT_EQ(item->internalFlags, ITEM_FLAG_INTERNAL_INVENTORY);
    EXPECT_EQ(item->price, 250u);
    EXPECT_EQ(item->codes, nullptr);
    EXPECT_EQ(item->baseName, nullptr);
    EXPECT_EQ(item->fullName, nullptr);
    EXPECT_EQ(item->data.fileId, 501u);
    EXPECT_EQ(item->slot, 4u) << "still in its bag";
    EXPECT_EQ(item->equipSetMask, 0x3u);

    // Out of the inventory, a summary also forgets the place.
    item->internalFlags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    Summary(12, 501, 2);
    EXPECT_EQ(item->slot, 0u);
    EXPECT_EQ(item->equipSetMask, 0u);
    EXPECT_EQ(item->container, nullptr);
}

// Details: the quantity keeps its low 16 bits, the list gains the
// terminator, the texts are cached; an empty list is the terminator alone
// and every lookup answers its default.
TEST_F(ItemRecords, DetailsStoreTheListWithItsTerminator) {
    CItem *item = Summary(5, 10, 2);
    Detail(5, {});
    EXPECT_TRUE(item->IsDetailHigh());
    EXPECT_EQ(item->codeCount, 1u);
    ASSERT_NE(item->codes, nullptr);
    EXPECT_EQ(item->codes[0], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(item->quantity, 0x19u);
    EXPECT_EQ(item->detailValue, 9u);
    EXPECT_EQ(ItemCodeGetValue10(item, ITEM_KIND_DAMAGE_TYPE, ITEM_DAMAGE_TYPE_NONE), ITEM_DAMAGE_TYPE_NONE);
    EXPECT_EQ(ItemCodeGetValue18(item, ITEM_KIND_BOOK, ITEM_BOOKS), ITEM_BOOKS);
    ASSERT_NE(item->baseName, nullptr);
    EXPECT_EQ(std::u16string(item->baseName), u"\x0108\x0101");
    EXPECT_NE(item->fullName, nullptr);
    EXPECT_NE(item->singleName, nullptr);
    EXPECT_NE(item->description, nullptr);

    // New details replace the list.
    Detail(5, {Code(1, 2, 3), Code(2, 4, 5)});
    EXPECT_EQ(item->codeCount, 3u);
    EXPECT_EQ(item->codes[2], ITEM_CODE_TERMINATOR);
}

// The lookups take the first word of the kind, pass over skipped words and
// stop at the terminator.
TEST_F(ItemRecords, CodeLookupsFindTheFirstWordOfTheKind) {
    CItem *item = Summary(6, 10, 2);
    Detail(6, {
                  Code(ITEM_KIND_ELEMENT, 0x3FF, 0xFF) | ITEM_CODE_TERMINATOR, // skipped: both top bits
                  Code(ITEM_KIND_DAMAGE_TYPE, 2, 0x11, ITEM_CODE_HIDDEN),
                  Code(ITEM_KIND_DAMAGE_TYPE, 5, 0),
                  Code(ITEM_KIND_ELEMENT, 7, 0x22),
                  Code(ITEM_KIND_BOOK, 0x2A, 0x3C, 0x20000),
              });
    struct Row {
        u32 kind;
        u32 value10, value18;
    };
    const Row rows[] = {
        {ITEM_KIND_DAMAGE_TYPE, 2, 0x211}, // the hidden bit lies above value18
        {ITEM_KIND_ELEMENT, 7, 0x722},
        {ITEM_KIND_BOOK, 0x22A, 0x22A3C},
        {ITEM_KIND_TOOL, 1234, 5678},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ItemCodeGetValue10(item, row.kind, 1234), row.value10) << row.kind;
        EXPECT_EQ(ItemCodeGetValue18(item, row.kind, 5678), row.value18) << row.kind;
    }
    // The signed form of value10: bit 17 is its sign.
    EXPECT_EQ(ItemCodeValue10Signed(Code(1, 0x3FF, 0)), -1);
    EXPECT_EQ(ItemCodeValue10Signed(Code(1, 0x200, 0)), -512);
    EXPECT_EQ(ItemCodeValue10Signed(Code(1, 0x1FF, 0)), 511);
}

// Destroying takes the record out; reset takes every one out.
TEST_F(ItemRecords, DestroyAndResetForgetTheItems) {
    Summary(2, 10, 2);
    Summary(9, 10, 2);
    Detail(9, {Code(1, 1, 1)});
    m_context->itemTable.Destroy(m_context, 9);
    EXPECT_EQ(ItemCliValidate(9), 0u);
    EXPECT_EQ(ItemCliValidate(2), 1u);
    Summary(9, 11, 4);
    EXPECT_EQ(ItemCliGetData(9)->type, 4u) << "the id is free again";
    ItemCliReset();
    EXPECT_EQ(ItemCliValidate(2), 0u);
    EXPECT_EQ(ItemCliValidate(9), 0u);
    EXPECT_EQ(m_context->itemTable.Count(), 0u);
    EXPECT_EQ(m_context->resetDone, 1u);
}

// Server ids from 2^20 up are refused with a log line, so that no message
// can make the table grow to gigabytes.
TEST_F(ItemRecords, IdsTheTableMustNotGrowToAreRefused) {
    struct Row {
        u32 itemId;
        bool accepted;
    };
    const Row rows[] = {{1, true}, {ITEM_ID_LIMIT - 1, true}, {ITEM_ID_LIMIT, false}, {0x80000000u, false},
                        {0xFFFFFFFFu, false}};
    for (const Row &row : rows) {
        Logged().clear();
        EXPECT_EQ(ItemCliIdAccepted("ItemTest", row.itemId), row.accepted) << row.itemId;
        ASSERT_EQ(Logged().size(), row.accepted ? 0u : 1u) << row.itemId;
        if (!row.accepted) {
            EXPECT_NE(Logged()[0].find(u"ItemTest"), std::u16string::npos);
        }
        // A summary of such an id makes nothing.
        u32 existed = 7;
        CItem *item = m_context->itemTable.SetSummary(m_context, row.itemId, 10, 2, 0, 0, 0, 0, 0, 0, &existed);
        EXPECT_EQ(item != nullptr, row.accepted) << row.itemId;
        EXPECT_EQ(existed, 0u) << row.itemId;
        EXPECT_EQ(m_context->itemTable.Count(), row.accepted ? row.itemId + 1 : 0u) << row.itemId;
        item_test::Reset();
    }
}

// The type table: slots, name texts, flags and upgrade masks by type, the
// "none" row from type 46 up, and "none" everywhere before start-up.
TEST(ItemTypes, RowsByType) {
    struct Row {
        u32 type;
        ItemTypeRow row;
    };
    const Row rows[] = {
        {0, {2, 37284, 0x2, 0x0}},
        {1, {ITEM_EQUIP_SLOT_MAIN_HAND, ITEM_TYPE_NAME_NONE, 0x0, 0x400}},
        {12, {ITEM_EQUIP_SLOT_OFF_HAND, 37294, 0x0, 0x351}},
        {26, {0, 37317, 0x2200000, 0x1E5}},
        {43, {ITEM_EQUIP_SLOT_NONE, 69414, 0x1000000, 0x0}},
        {44, {7, 89031, 0x2, ITEM_UPGRADE_GROUP_0}},
        {45, {8, 89032, 0x2, ITEM_UPGRADE_GROUP_0}},
        {46, {ITEM_EQUIP_SLOT_NONE, ITEM_TYPE_NAME_NONE, 0, 0}},
        {255, {ITEM_EQUIP_SLOT_NONE, ITEM_TYPE_NAME_NONE, 0, 0}},
        {0xFFFFFFFFu, {ITEM_EQUIP_SLOT_NONE, ITEM_TYPE_NAME_NONE, 0, 0}},
    };
    ItemTypeTableFill();
    for (const Row &row : rows) {
        const ItemTypeRow *got = ItemTypeGetRow(row.type);
        EXPECT_EQ(got->equipSlot, row.row.equipSlot) << row.type;
        EXPECT_EQ(got->nameText, row.row.nameText) << row.type;
        EXPECT_EQ(got->flags, row.row.flags) << row.type;
        EXPECT_EQ(got->upgradeMask, row.row.upgradeMask) << row.type;
        EXPECT_EQ(ItemCliTypeGetEquipSlot(row.type), row.row.equipSlot) << row.type;
    }

    ItemTypeTableTestClear();
    for (u32 type = 0; type < ITEM_TYPES; ++type) {
        const ItemTypeRow *got = ItemTypeGetRow(type);
        EXPECT_EQ(got->equipSlot, ITEM_EQUIP_SLOT_NONE) << type;
        EXPECT_EQ(got->nameText, ITEM_TYPE_NAME_NONE) << type;
        EXPECT_EQ(got->flags | got->upgradeMask, 0u) << type;
    }
    ItemTypeTableFill();
    EXPECT_EQ(ItemCliTypeGetEquipSlot(0), 2u);
}

} // namespace
