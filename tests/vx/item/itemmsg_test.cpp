// The item client's server messages through the in-memory game channel: the
// wire bytes are decoded by the client's receive rows and handled by the
// item module; what the records hold and what the interface heard, in
// order, is what the tests read. Messages that name what the client does
// not hold change nothing, are logged and leave the connection up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "vx/item/itemassign.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemrequest.h"
#include "vx/net/cli/gcgamedrop.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;
using item_msg::BagAdd;
using item_msg::Details;
using item_msg::Ints;
using item_msg::InventoryCreate;
using item_msg::Place;
using item_msg::Summary;

namespace itemmsg_test {

// Every UI message the item client sends with its payload's word count.
const struct {
    u32 msgId;
    u32 words;
} WATCHED[] = {
    {UI_MSG_ITEM_BAG_ADDED, 3},     {UI_MSG_ITEM_BAG_COMPACTED, 2},       {UI_MSG_ITEM_BAGS_SWAPPED, 3},
    {UI_MSG_ITEM_BAG_REMOVED, 2},   {UI_MSG_ITEM_BAG_RESIZED, 3},         {UI_MSG_ITEM_EQUIP_SET_SELECTED, 2},
    {UI_MSG_ITEM_RESULT, 2},        {UI_MSG_ITEM_EQUIP_SET_CHANGED, 2},   {UI_MSG_ITEM_GOLD_CHANGED, 2},
    {UI_MSG_ITEM_STORAGE_GOLD_CHANGED, 2}, {UI_MSG_ITEM_ADDED, 4},        {UI_MSG_ITEM_EQUIPPED, 4},
    {UI_MSG_ITEM_EQUIP_SET_MASK, 3}, {UI_MSG_ITEM_REMOVED, 4},            {UI_MSG_ITEM_UNEQUIPPED, 3},
    {UI_MSG_ITEM_RELAY_313, 1},     {UI_MSG_OPEN_BOOK, 2},                {UI_MSG_ITEM_MARKET_LIST, 1},
    {UI_MSG_ITEM_RELAY_351, 1},     {UI_MSG_ITEM_REPLACEMENT, 1},         {UI_MSG_ITEM_DESTROYED, 1},
    {UI_MSG_ITEM_EQUIP_SPEC, 1},    {UI_MSG_ITEM_KEPT, 1},                {UI_MSG_ITEM_RELAY_359, 5},
    {UI_MSG_ITEM_RELAY_360, 0},     {UI_MSG_ITEM_RELAY_361, 0},           {UI_MSG_ITEM_RELAY_362, 0},
    {UI_MSG_ITEM_RELAY_363, 1},     {UI_MSG_OPEN_SKILL_TOME, 3},          {UI_MSG_ITEM_CHANGED, 1},
    {UI_MSG_ITEM_FILES_READY, 1},   {UI_MSG_ITEM_RELAY_366, 5},           {UI_MSG_OPEN_ITEM_UPGRADE, 2},
    {UI_MSG_ITEM_RELAY_367, 0},     {UI_MSG_ITEM_RELAY_368, 0},           {UI_MSG_ITEM_RELAY_369, 1},
};

constexpr u32 INV = 3;
constexpr u32 EQUIP_BAG = 100, PACK_BAG = 101, AUX_BAG = 102;

std::vector<std::string> s_heard;

std::string Line(u32 msgId, std::initializer_list<u32> values = {}) {
    char head[16];
    snprintf(head, sizeof(head), "%x", msgId);
    std::string line = head;
    for (u32 v : values)
        line += " " + std::to_string(v);
    return line;
}

int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
    for (const auto &w : WATCHED) {
        if (w.msgId != hdr.msgId)
            continue;
        std::string line = Line(hdr.msgId);
        const u32 *words = static_cast<const u32 *>(msg);
        for (u32 i = 0; i < w.words; ++i)
            line += " " + std::to_string(words[i]);
        s_heard.push_back(line);
    }
    return 0;
}

class ItemMessages : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (const auto &w : WATCHED)
            FrameSubscribe(m_listener, w.msgId);
        m_context = ItemCliGetContext();
        ItemCliReset();
        m_conn.Open(false);
        GcGameDropTestReset();
        s_heard.clear();
    }
    void TearDown() override {
        ItemCliReset();
        m_conn.Close();
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }

    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u) << "the connection stays"; }
    void Receive(std::initializer_list<GameWire> wires) {
        for (const GameWire &wire : wires)
            Receive(wire);
    }
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(s_heard);
        return out;
    }

    // An item with details through 357: a sword unless said otherwise.
    void Item(u32 itemId, u32 type = 2, u32 quantity = 1, u32 dataFlags = 0) {
        Details d;
        d.quantity = quantity;
        d.baseName = TextEncodeId(1);
        Receive(item_msg::ItemMsg(Summary{itemId, 5000 + itemId, type, 0, 0, 0, 0, dataFlags, 10}, d));
    }
    // The player's inventory with an equipment bag, a carried bag of four
    // slots at bag slot 0 and nothing heard.
    void Inventory() {
        Receive({InventoryCreate(INV), BagAdd(INV, ITEM_BAG_EQUIPMENT, 0, EQUIP_BAG, ITEM_EQUIP_SLOTS),
                 BagAdd(INV, ITEM_BAG_CARRIED, 0, PACK_BAG, 4)});
        Heard();
    }
    CInventory *Inv() const { return m_context->inventoryTable.HashFindDword(INV, &CInventory::id); }
    CItem *Get(u32 itemId) const { return m_context->itemTable.Get(itemId); }
    CBag *BagOf(u32 bagId) const { return m_context->bagTable.Find(bagId); }

    ItemCliContext *m_context = nullptr;
    FrameId m_listener = 0;
    GameChannelDouble m_conn;
};

// Summaries and details arrive through the real decoder: 357 makes a record
// with its code list, base name and quantity; 354 for a held item keeps the
// record (its place, its assignment's end) and tells of the change; 355
// builds it anew without telling; 356 replaces the details; code lists that
// end in terminators keep one of their own.
TEST_F(ItemMessages, SummariesAndDetailsBuildTheRecords) {
    Details d;
    d.detailValue = 9;
    d.quantity = 0x10019;
    d.baseName = TextEncodeId(1);
    d.codes = {0x24B00107, 0x25000203};
    Receive(item_msg::ItemMsg(Summary{7, 0x1234, 2, 1, 5, 3, 4, 0x10, 250}, d));
    CItem *item = Get(7);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsDetailHigh());
    EXPECT_EQ(item->data.fileId, 0x1234u);
    EXPECT_EQ(item->data.type, 2u);
    EXPECT_EQ(item->data.dyeColor, 5u);
    EXPECT_EQ(item->formula, 2u);
    EXPECT_EQ(item->formulaLevel, 4u);
    EXPECT_EQ(item->data.value, 250u);
    EXPECT_EQ(item->quantity, 0x19u);
    EXPECT_EQ(item->detailValue, 9u);
    ASSERT_EQ(item->codeCount, 3u);
    EXPECT_EQ(item->codes[0], 0x24B00107u);
    EXPECT_EQ(item->codes[1], 0x25000203u);
    EXPECT_EQ(item->codes[2], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(std::u16string(item->baseName), std::u16string(TextEncodeId(1)));
    EXPECT_TRUE(Heard().empty()) << "a new item is no change";

    // 354 for a held item: the same record, details dropped, a change told.
    Receive(item_msg::SummaryMsg(Summary{7, 0x1234, 2, 0, 0, 0, 0, 0, 300}));
    EXPECT_EQ(Get(7), item);
    EXPECT_FALSE(item->IsDetailHigh());
    EXPECT_EQ(item->data.value, 300u);
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_CHANGED, {7})});

    // 356: details again, two trailing terminators left off.
    Details again;
    again.quantity = 3;
    again.codes = {0x24B00107, ITEM_CODE_TERMINATOR, ITEM_CODE_TERMINATOR};
    Receive(item_msg::DetailsMsg(7, again));
    EXPECT_TRUE(item->IsDetailHigh());
    EXPECT_EQ(item->quantity, 3u);
    ASSERT_EQ(item->codeCount, 2u);
    EXPECT_EQ(item->codes[1], ITEM_CODE_TERMINATOR);

    // 355 for an assigned item with a market row: a new record, no change
    // told, the assignment and the row gone.
    Receive(Ints(312, {4, 2, 4}, {7, 77, 0x40A00000})); // 5 seconds
    ASSERT_NE(ItemAssignmentFind(7), nullptr);
    Receive({Ints(347, {4, 4, 4, 4}, {7, 1, 2, 0}), Ints(348, {1, 1}, {2, 9})});
    ASSERT_EQ(ItemMarketGetList(2)->rows.Count(), 1u);
    Heard();
    Receive(item_msg::SummaryMsg(Summary{7, 0x99, 3, 0, 0, 0, 0, 0, 1}, 355));
    EXPECT_FALSE(Get(7)->IsAssigned());
    EXPECT_EQ(ItemAssignmentFind(7), nullptr);
    EXPECT_EQ(ItemMarketGetList(2)->rows.Count(), 0u);
    EXPECT_EQ(Get(7)->data.type, 3u);
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_MARKET_LIST, {2})});

    // 358 on the held item: built anew with details, still no change told;
    // 357 on it: kept and told.
    Receive(item_msg::ItemMsg(Summary{7, 0x99, 3}, d, 358));
    EXPECT_TRUE(Get(7)->IsDetailHigh());
    EXPECT_TRUE(Heard().empty());
    Receive(item_msg::ItemMsg(Summary{7, 0x99, 3}, d, 357));
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_CHANGED, {7})});
}

// A player's things from the server's messages: bags by type and slot,
// items placed, moved, swapped and taken out, gold, bag changes, a bag item
// becoming a bag and going back into a slot, and the inventory's end; every
// step tells the interface in order.
TEST_F(ItemMessages, InventoryRoundTellsTheInterfaceInOrder) {
    Receive(InventoryCreate(INV));
    ASSERT_NE(Inv(), nullptr);
    EXPECT_EQ(m_context->playerInventory, Inv());
    // Type 2 is the equipment whatever the slot; type 3 goes to slot 6
    // though the message says 2; type 1 at the sent slot.
    Receive({BagAdd(INV, ITEM_BAG_EQUIPMENT, 4, EQUIP_BAG, ITEM_EQUIP_SLOTS),
             BagAdd(INV, ITEM_BAG_AUXILIARY, 2, AUX_BAG, 2), BagAdd(INV, ITEM_BAG_CARRIED, 0, PACK_BAG, 4)});
    EXPECT_EQ(Inv()->m_bagEquip, BagOf(EQUIP_BAG));
    EXPECT_EQ(Inv()->m_bag[ITEM_BAG_SLOT_AUXILIARY], BagOf(AUX_BAG));
    EXPECT_EQ(Inv()->m_bag[2], nullptr);
    EXPECT_EQ(Inv()->m_bag[0], BagOf(PACK_BAG));
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_BAG_ADDED, {INV, 0, 0})});

    Item(10);
    Item(11, 2, 25);
    Item(12, ITEM_TYPE_BAG);
    Receive({Place(INV, 10, EQUIP_BAG, 0), Place(INV, 11, PACK_BAG, 2), Place(INV, 12, PACK_BAG, 3)});
    EXPECT_EQ(Get(11)->container, BagOf(PACK_BAG));
    EXPECT_EQ(Get(11)->slot, 2u);
    std::vector<std::string> heard = Heard();
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[0], Line(UI_MSG_ITEM_EQUIPPED, {INV, 10, 0, 1}));
    EXPECT_EQ(heard[heard.size() - 2], Line(UI_MSG_ITEM_ADDED, {INV, 11, 0, 2}));
    EXPECT_EQ(heard.back(), Line(UI_MSG_ITEM_ADDED, {INV, 12, 0, 3}));

    // Gold both ways, a move, compaction, a swap of two items.
    Receive({Ints(323, {2, 4}, {INV, 500}), Ints(338, {2, 4}, {INV, 120}), Ints(324, {2, 4}, {INV, 70}),
             Ints(339, {2, 4}, {INV, 20})});
    EXPECT_EQ(Inv()->gold, 380u);
    EXPECT_EQ(Inv()->storageGold, 50u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_ITEM_GOLD_CHANGED, {INV, 500}),
                                                 Line(UI_MSG_ITEM_GOLD_CHANGED, {INV, 380}),
                                                 Line(UI_MSG_ITEM_STORAGE_GOLD_CHANGED, {INV, 70}),
                                                 Line(UI_MSG_ITEM_STORAGE_GOLD_CHANGED, {INV, 50})}));
    Receive(Ints(334, {2, 4, 2, 1}, {INV, 11, AUX_BAG, 1}));
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_ITEM_REMOVED, {INV, 11, 0, 2}),
                                                 Line(UI_MSG_ITEM_ADDED, {INV, 11, ITEM_BAG_SLOT_AUXILIARY, 1})}));
    Receive(Ints(326, {2, 2}, {INV, PACK_BAG}));
    EXPECT_EQ(Get(12)->slot, 0u);
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_BAG_COMPACTED, {INV, 0})});
    Receive(Ints(341, {2, 4, 4}, {INV, 11, 12}));
    EXPECT_EQ(Get(11)->container, BagOf(PACK_BAG));
    EXPECT_EQ(Get(12)->container, BagOf(AUX_BAG));
    Heard();

    // The bag item 11, now in the carried bag, opens a bag at bag slot 1
    // (329); then it goes back into a slot (343), its bag leaving slot 1.
    Receive(Ints(329, {2, 1, 2, 1, 4}, {INV, 1, 200, 3, 11}));
    EXPECT_EQ(Inv()->m_bag[1], BagOf(200));
    EXPECT_EQ(Get(11)->bag, BagOf(200));
    EXPECT_EQ(Get(11)->container, nullptr);
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_ITEM_REMOVED, {INV, 11, 0, 0}),
                                                 Line(UI_MSG_ITEM_BAG_ADDED, {INV, 1, 11})}));
    Receive(Ints(343, {2, 4, 2, 1}, {INV, 11, PACK_BAG, 1}));
    EXPECT_EQ(Inv()->m_bag[1], nullptr);
    EXPECT_EQ(Get(11)->bag, nullptr);
    EXPECT_EQ(Get(11)->container, BagOf(PACK_BAG));
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_ITEM_BAG_REMOVED, {INV, 1}),
                                                 Line(UI_MSG_ITEM_ADDED, {INV, 11, 0, 1})}));

    // Resize cuts item 11 off; swapping a bag slot with itself is nothing;
    // 336 for an unknown item is nothing; 336 takes item 12 out.
    Receive(Ints(332, {2, 2, 1}, {INV, PACK_BAG, 1}));
    EXPECT_EQ(Get(11)->container, nullptr);
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_BAG_RESIZED, {INV, 0, 1})});
    Receive({Ints(335, {2, 1, 1}, {INV, 0, 0}), Ints(336, {2, 4}, {INV, 999})});
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(GcGameDropGetCount(336), 0u) << "an item already gone is no fault";
    Receive(Ints(336, {2, 4}, {INV, 12}));
    EXPECT_FALSE(Get(12)->IsInInventory());
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_REMOVED, {INV, 12, ITEM_BAG_SLOT_AUXILIARY, 1})});

    // The carried bag leaves; the inventory goes with its equipment, whose
    // sword no longer points at it.
    Receive(Ints(337, {2, 2}, {INV, PACK_BAG}));
    EXPECT_EQ(Inv()->m_bag[0], nullptr);
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_BAG_REMOVED, {INV, 0})});
    Receive(Ints(328, {2}, {INV}));
    EXPECT_EQ(Inv(), nullptr);
    EXPECT_EQ(m_context->playerInventory, nullptr);
    EXPECT_EQ(Get(10)->container, nullptr);
    EXPECT_FALSE(Get(10)->IsInInventory());
    EXPECT_EQ(BagOf(EQUIP_BAG), nullptr);
}

// Weapon sets, the held item and the equipment description: ids 0 or
// unknown are none; the description is read back only once a window asked
// for it and the server answered, with only the counted unlocks copied.
TEST_F(ItemMessages, WeaponSetsHeldItemAndEquipmentDescription) {
    Inventory();
    Item(20);
    Item(21, 24);
    Receive({Place(INV, 20, PACK_BAG, 0), Place(INV, 21, PACK_BAG, 1)});
    Heard();
    Receive({Ints(330, {2, 1, 4, 4}, {INV, 1, 20, 777}), Ints(331, {2, 1}, {INV, 1})});
    u32 main = 0, off = 0;
    Inv()->GetEquipSet(1, &main, &off);
    EXPECT_EQ(main, 20u);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(Inv()->currentSet, 1u);
    Receive(Ints(340, {2, 4}, {INV, 21}));
    EXPECT_EQ(Inv()->heldItem, Get(21));
    Receive(Ints(340, {2, 4}, {INV, 0}));
    EXPECT_EQ(Inv()->heldItem, nullptr);
    Heard();

    // 352: the inventory, the count, then per entry {slot, PvP item, unlock
    // count, three unlock ids, colour}.
    struct Entry {
        u32 slot, pvpItem, unlockCount, unlocks[3], color;
    };
    auto description = [](std::initializer_list<Entry> entries) {
        GameWire wire;
        wire.U16(352).U16(INV).U8((u32)entries.size());
        for (const Entry &e : entries)
            wire.U8(e.slot).U16(e.pvpItem).U8(e.unlockCount).U16(e.unlocks[0]).U16(e.unlocks[1]).U16(e.unlocks[2])
                .U16(e.color);
        return wire;
    };
    ItemEquipSnapshot snapshot;
    memset(&snapshot, 0xAB, sizeof(snapshot));
    Receive(description({{4, 5, 3, {6, 7, 8}, 9}}));
    EXPECT_EQ(Inv()->m_equipSpec, nullptr) << "no window asked for it";
    EXPECT_TRUE(Heard().empty());
    EXPECT_FALSE(ItemCliHasEquipSnapshot(INV));
    EXPECT_FALSE(ItemCliGetEquipSnapshot(INV, &snapshot));
    EXPECT_EQ(snapshot.entryCount, 0u);
    EXPECT_EQ(snapshot.entries[6].color, 0u) << "all of it zero";

    // A window asks: 140 goes out, and the answer is read back whole.
    m_conn.Sent();
    ItemCliRequestEquipSnapshot(INV);
    EXPECT_EQ(m_conn.Sent(), GameWire().U16(140).U16(INV).bytes);
    EXPECT_FALSE(ItemCliHasEquipSnapshot(INV)) << "asked, not yet answered";
    Receive(description({{4, 5, 2, {6, 7, 8}, 9}, {1, 300, 3, {10, 11, 12}, 13}}));
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_EQUIP_SPEC, {INV})});
    EXPECT_TRUE(ItemCliHasEquipSnapshot(INV));
    ASSERT_TRUE(ItemCliGetEquipSnapshot(INV, &snapshot));
    ASSERT_EQ(snapshot.entryCount, 2u);
    const ItemEquipSnapshotEntry &first = snapshot.entries[0];
    EXPECT_EQ(first.slot, 4u);
    EXPECT_EQ(first.pvpItem, 5u);
    EXPECT_EQ(first.unlockCount, 2u);
    EXPECT_EQ(first.unlockIds[0], 6u);
    EXPECT_EQ(first.unlockIds[1], 7u);
    EXPECT_EQ(first.unlockIds[2], 0u) << "only the counted unlocks are copied";
    EXPECT_EQ(first.color, 9u);
    const ItemEquipSnapshotEntry &second = snapshot.entries[1];
    EXPECT_EQ(second.pvpItem, 300u);
    EXPECT_EQ(second.unlockIds[2], 12u);
    EXPECT_EQ(second.color, 13u);
    EXPECT_EQ(snapshot.entries[2].slot, 0u);

    // Asked again, the old answer is gone until the new one comes; a
    // shorter answer shows nothing of the longer one before it.
    ItemCliRequestEquipSnapshot(INV);
    EXPECT_FALSE(ItemCliHasEquipSnapshot(INV));
    EXPECT_FALSE(ItemCliGetEquipSnapshot(INV, &snapshot));
    EXPECT_EQ(snapshot.entryCount, 0u);
    EXPECT_EQ(snapshot.entries[1].pvpItem, 0u);
    Receive(description({{2, 8, 0, {0, 0, 0}, 1}}));
    ASSERT_TRUE(ItemCliGetEquipSnapshot(INV, &snapshot));
    EXPECT_EQ(snapshot.entryCount, 1u);
    EXPECT_EQ(snapshot.entries[0].pvpItem, 8u);
    EXPECT_EQ(snapshot.entries[1].pvpItem, 0u);
    EXPECT_EQ(snapshot.entries[1].unlockIds[2], 0u);
    EXPECT_FALSE(ItemCliHasEquipSnapshot(INV + 1)) << "an inventory the client does not hold";
    Heard();
}

// Item changes: an assignment replaced (the old timer cancelled), the
// quantity recomposing the full name while the single name stays, the
// customization, the price, the profession, the item taken clearing its
// flag and assignment, and 353's three forms.
TEST_F(ItemMessages, ItemChangesAndReplacements) {
    Item(30, 2, 1, ITEM_DATA_FLAG_TAKEN_CLEARS);
    Heard();
    Receive(Ints(312, {4, 2, 4}, {30, 5, 0x40A00000})); // 5 s
    Receive(Ints(312, {4, 2, 4}, {30, 6, 0x3F800000})); // 1 s
    const ItemAssignment *assignment = ItemAssignmentFind(30);
    ASSERT_NE(assignment, nullptr);
    EXPECT_EQ(assignment->value, 6u);
    EXPECT_EQ(assignment->m_nodes.Count(), 1u) << "one timer, the new one";

    const std::u16string single = Get(30)->singleName;
    const std::u16string full = Get(30)->fullName;
    Receive(Ints(316, {4, 4}, {30, 0x70019}));
    EXPECT_EQ(Get(30)->quantity, 0x19u);
    EXPECT_EQ(std::u16string(Get(30)->singleName), single);
    EXPECT_NE(std::u16string(Get(30)->fullName), full);
    GameWire named;
    named.U16(317).U32(30).Text(u"Edge");
    Receive(named);
    EXPECT_EQ(std::u16string(Get(30)->customization), u"Edge");
    Receive({Ints(345, {4, 4}, {30, 1200}), Ints(350, {4, 1}, {30, 4})});
    EXPECT_EQ(Get(30)->price, 1200u);
    EXPECT_EQ(Get(30)->profession, 4u);
    Receive(Ints(346, {4}, {30}));
    EXPECT_EQ(Get(30)->price, 0u);
    EXPECT_EQ(Heard(), std::vector<std::string>(4, Line(UI_MSG_ITEM_CHANGED, {30})));

    Receive(Ints(349, {4, 2}, {30, 55}));
    EXPECT_FALSE(Get(30)->IsAssigned());
    EXPECT_EQ(Get(30)->data.dataFlags & ITEM_DATA_FLAG_TAKEN_CLEARS, 0u);

    Item(31);
    Item(32);
    Heard();
    Receive(Ints(353, {4, 4}, {31, 31}));
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_KEPT, {31})});
    EXPECT_NE(Get(31), nullptr);
    Receive(Ints(353, {4, 4}, {0, 31}));
    EXPECT_EQ(Get(31), nullptr);
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_ITEM_DESTROYED, {31})});
    Receive(Ints(353, {4, 4}, {33, 32}));
    EXPECT_EQ(Get(32), nullptr);
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_ITEM_DESTROYED, {32}),
                                                 Line(UI_MSG_ITEM_REPLACEMENT, {33})}));
}

// The messages the item client only relays, one row each: the payload the
// windows hear, or nothing where the message says so.
TEST_F(ItemMessages, RelayedMessagesPassTheirValues) {
    struct Row {
        GameWire wire;
        std::vector<std::string> heard;
    };
    GameWire one359;
    one359.U16(359).U16(4).U32(5).U16(1).U32(6);
    GameWire three366;
    three366.U16(366).U16(1).U32(2).U16(3).U32(3).U32(4).U32(5);
    const Row rows[] = {
        {Ints(313, {4}, {7}), {Line(UI_MSG_ITEM_RELAY_313, {7})}},
        {Ints(314, {4, 4}, {8, 9}), {Line(UI_MSG_OPEN_BOOK, {8, 9})}},
        {Ints(319, {1, 4}, {3, 11}), {Line(UI_MSG_ITEM_RESULT, {0, 11})}},
        {Ints(319, {1, 4}, {2, 11}), {}},
        {Ints(320, {4, 2, 1}, {1, 2, 3}), {}},
        {Ints(344, {4, 1, 1}, {12, 1, 2}), {Line(UI_MSG_OPEN_SKILL_TOME, {12, 1, 2})}},
        {Ints(351, {4, 4}, {0, 0}), {}},
        {Ints(351, {4, 4}, {5, 6}), {}},
        {Ints(351, {4, 4}, {6, 6}), {Line(UI_MSG_ITEM_RELAY_351, {6})}},
        {one359, {Line(UI_MSG_ITEM_RELAY_359, {4, 5, 6, 0, 0})}},
        {Ints(360, {}, {}), {Line(UI_MSG_ITEM_RELAY_360)}},
        {Ints(361, {}, {}), {Line(UI_MSG_ITEM_RELAY_361)}},
        {Ints(362, {}, {}), {Line(UI_MSG_ITEM_RELAY_362)}},
        {Ints(363, {1}, {200}), {Line(UI_MSG_ITEM_RELAY_363, {200})}},
        {Ints(365, {1, 4}, {1, 2}), {Line(UI_MSG_OPEN_ITEM_UPGRADE, {1, 2})}},
        {three366, {Line(UI_MSG_ITEM_RELAY_366, {1, 2, 3, 4, 5})}},
        {Ints(367, {}, {}), {Line(UI_MSG_ITEM_RELAY_367)}},
        {Ints(368, {}, {}), {Line(UI_MSG_ITEM_RELAY_368)}},
        {Ints(369, {1}, {9}), {Line(UI_MSG_ITEM_RELAY_369, {9})}},
    };
    for (const Row &row : rows) {
        Receive(row.wire);
        EXPECT_EQ(Heard(), row.heard) << "message " << (row.wire.bytes[0] | row.wire.bytes[1] << 8);
    }
}

// Messages that break what their handler relies on: unknown inventories,
// bags and items, taken or missing slots, out-of-range sets and bag slots,
// item ids of 2^20 and more, details not yet arrived. Each changes nothing,
// tells nothing, is logged (counted per id) and leaves the connection up.
TEST_F(ItemMessages, BrokenMessagesChangeNothing) {
    Inventory();
    Item(40);
    Item(41);
    Receive({Place(INV, 40, PACK_BAG, 0), item_msg::SummaryMsg(Summary{42, 1, 2})});
    Heard();
    constexpr u32 BIG = ITEM_ID_LIMIT;
    struct Row {
        const char *what;
        GameWire wire;
    };
    GameWire bigDetails = item_msg::ItemMsg(Summary{BIG, 1, 2}, Details{});
    const Row rows[] = {
        {"place: unknown inventory", Place(9, 41, PACK_BAG, 1)},
        {"place: unknown item", Place(INV, 77, PACK_BAG, 1)},
        {"place: unknown bag", Place(INV, 41, 555, 1)},
        {"place: slot out of range", Place(INV, 41, PACK_BAG, 4)},
        {"place: slot taken", Place(INV, 41, PACK_BAG, 0)},
        {"place: item already placed", Place(INV, 40, PACK_BAG, 2)},
        {"place: id of 2^20", Place(INV, BIG, PACK_BAG, 1)},
        {"summary: id of 2^20", item_msg::SummaryMsg(Summary{BIG, 1, 2})},
        {"summary: id 0, which means none", item_msg::SummaryMsg(Summary{0, 1, 2})},
        {"summary and details: id of 2^20", bigDetails},
        {"details: unknown item", item_msg::DetailsMsg(77, Details{})},
        {"assignment before details", Ints(312, {4, 2, 4}, {42, 1, 0x3F800000})},
        {"quantity before details", Ints(316, {4, 4}, {42, 3})},
        {"price: id of 2^20", Ints(345, {4, 4}, {BIG, 3})},
        {"market row: id of 2^20", Ints(347, {4, 4, 4, 4}, {BIG, 1, 2, 3})},
        {"inventory twice", InventoryCreate(INV)},
        {"unknown inventory destroyed", Ints(325, {2}, {9})},
        {"bag into a taken bag slot", BagAdd(INV, ITEM_BAG_CARRIED, 0, 300, 4)},
        {"second equipment bag", BagAdd(INV, ITEM_BAG_EQUIPMENT, 0, 301, 9)},
        {"bag slot out of range", BagAdd(INV, ITEM_BAG_STORAGE, 40, 302, 4)},
        {"bag from an item into its own bag", Ints(329, {2, 1, 2, 1, 4}, {INV, 0, PACK_BAG, 4, 40})},
        {"weapon set 4", Ints(330, {2, 1, 4, 4}, {INV, 4, 40, 0})},
        {"select set 9", Ints(331, {2, 1}, {INV, 9})},
        {"swap bag slots past the basic ones", Ints(335, {2, 1, 1}, {INV, 0, 7})},
        {"swap from an empty bag slot", Ints(335, {2, 1, 1}, {INV, 3, 0})},
        {"swap an item with itself", Ints(341, {2, 4, 4}, {INV, 40, 40})},
        {"swap with an item in no bag", Ints(341, {2, 4, 4}, {INV, 40, 41})},
        {"remove an item in no inventory", Ints(336, {2, 4}, {INV, 41})},
        {"move: unknown bag", Ints(334, {2, 4, 2, 1}, {INV, 40, 555, 0})},
        {"compact: unknown bag", Ints(326, {2, 2}, {INV, 555})},
        {"resize: unknown bag", Ints(332, {2, 2, 1}, {INV, 555, 2})},
        {"bag to slot: unknown bag", Ints(343, {2, 4, 2, 1}, {INV, 41, 555, 0})},
        {"taken: unknown item", Ints(349, {4, 2}, {77, 1})},
        {"replaced: unknown old item", Ints(353, {4, 4}, {5, 77})},
    };
    for (const Row &row : rows) {
        const u32 id = row.wire.bytes[0] | row.wire.bytes[1] << 8;
        const u32 before = GcGameDropGetCount(id);
        Receive(row.wire);
        EXPECT_EQ(GcGameDropGetCount(id), before + 1) << row.what;
        EXPECT_TRUE(Heard().empty()) << row.what;
    }
    // What the client held is as it was.
    EXPECT_EQ(Get(40)->container, BagOf(PACK_BAG));
    EXPECT_EQ(Get(40)->slot, 0u);
    EXPECT_FALSE(Get(41)->IsInInventory());
    EXPECT_EQ(Inv()->m_bag[0], BagOf(PACK_BAG));
    EXPECT_EQ(Inv()->m_bagEquip, BagOf(EQUIP_BAG));
    EXPECT_EQ(m_context->itemTable.Count(), 43u) << "the table never grew to a refused id";
    EXPECT_EQ(Get(42)->quantity, 1u);
}

} // namespace itemmsg_test
