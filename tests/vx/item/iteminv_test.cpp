// Inventories, bags and weapon sets: every placement, removal and set change
// keeps the items' back references and tells the interface, in order.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "tests/support/frame_fixture.h"
#include "vx/item/itemcli.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

struct Heard {
    u32 msgId;
    std::vector<u32> words;
    bool operator==(const Heard &other) const { return msgId == other.msgId && words == other.words; }
};
std::ostream &operator<<(std::ostream &out, const Heard &h) {
    out << std::hex << h.msgId << std::dec << " {";
    for (u32 w : h.words)
        out << " " << w;
    return out << " }";
}

// The payload's word count of every message the inventories send.
const struct {
    u32 msgId;
    u32 words;
} WATCHED[] = {
    {UI_MSG_ITEM_BAG_ADDED, 3},        {UI_MSG_ITEM_BAG_COMPACTED, 2},     {UI_MSG_ITEM_BAGS_SWAPPED, 3},
    {UI_MSG_ITEM_BAG_REMOVED, 2},      {UI_MSG_ITEM_BAG_RESIZED, 3},       {UI_MSG_ITEM_EQUIP_SET_SELECTED, 2},
    {UI_MSG_ITEM_EQUIP_SET_CHANGED, 2}, {UI_MSG_ITEM_GOLD_CHANGED, 2},     {UI_MSG_ITEM_STORAGE_GOLD_CHANGED, 2},
    {UI_MSG_ITEM_ADDED, 4},            {UI_MSG_ITEM_EQUIPPED, 4},          {UI_MSG_ITEM_EQUIP_SET_MASK, 3},
    {UI_MSG_ITEM_REMOVED, 4},          {UI_MSG_ITEM_UNEQUIPPED, 3},
};

constexpr u32 INV = 40;
constexpr u32 EQ = UI_MSG_ITEM_EQUIPPED, MASK = UI_MSG_ITEM_EQUIP_SET_MASK, SET = UI_MSG_ITEM_EQUIP_SET_CHANGED,
              ADDED = UI_MSG_ITEM_ADDED, REMOVED = UI_MSG_ITEM_REMOVED, UNEQ = UI_MSG_ITEM_UNEQUIPPED;

// Item types by their equipment slot: 2 main hand, 24 off hand, 4 slot 5.
constexpr u8 TYPE_SWORD = 2, TYPE_SHIELD = 24, TYPE_BOOTS = 4, TYPE_HELD = 6;

class Inventories : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (const auto &w : WATCHED)
            FrameSubscribe(m_listener, w.msgId);
        m_context = ItemCliGetContext();
        ItemCliReset();
        m_inv = CInventory::Create(m_context, INV, 0);
        m_equip = Bag(ITEM_BAG_EQUIPMENT, ITEM_BAG_SLOT_NONE, 100, ITEM_EQUIP_SLOTS);
        m_carried = Bag(ITEM_BAG_CARRIED, 0, 101, 4);
        m_storage = Bag(ITEM_BAG_STORAGE, 7, 102, 4);
        s_heard.clear();
    }
    void TearDown() override {
        ItemCliReset();
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }

    CBag *Bag(u32 type, u32 bagSlot, u32 bagId, u32 slots, CItem *item = nullptr) {
        CBag *bag = m_context->bagTable.Create();
        bag->Init(type, bagSlot, bagId, slots, item);
        m_inv->AddBag(bag);
        return bag;
    }
    CItem *Item(u32 itemId, u8 type, u32 dataFlags = 0) {
        u32 existed;
        return m_context->itemTable.SetSummary(m_context, itemId, 1000 + itemId, type, 0, 0, 0, 0, dataFlags, 0,
                                               &existed);
    }
    // What the interface heard since the last call.
    static std::vector<Heard> Take() {
        std::vector<Heard> out;
        out.swap(s_heard);
        return out;
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        for (const auto &w : WATCHED) {
            if (w.msgId == hdr.msgId) {
                const u32 *words = (const u32 *)msg;
                s_heard.push_back({hdr.msgId, std::vector<u32>(words, words + w.words)});
            }
        }
        return 0;
    }
    static inline std::vector<Heard> s_heard;

    FrameId m_listener = 0;
    ItemCliContext *m_context = nullptr;
    CInventory *m_inv = nullptr;
    CBag *m_equip = nullptr;
    CBag *m_carried = nullptr;
    CBag *m_storage = nullptr;
};

// Equipping a hand refreshes the other hand and writes the set in use; other
// equipment slots do neither; unequipping says so twice, the second time
// with the equipment's bag slot 21.
TEST_F(Inventories, EquippingAHandRefreshesTheOtherHandAndTheSetInUse) {
    CItem *shield = Item(2, TYPE_SHIELD);
    CItem *sword = Item(1, TYPE_SWORD);
    CItem *boots = Item(3, TYPE_BOOTS);
    m_inv->PlaceItem(shield, m_equip, 1);
    Take();
    m_inv->PlaceItem(sword, m_equip, 0);
    EXPECT_EQ(Take(), (std::vector<Heard>{{EQ, {INV, 1, 0, 1}},
                                          {EQ, {INV, 2, 1, 1}},
                                          {MASK, {INV, 1, 0x1}},
                                          {SET, {INV, 0}}}));
    EXPECT_TRUE(sword->IsInInventory());
    EXPECT_EQ(sword->container, m_equip);
    EXPECT_EQ(sword->GetInventory(), m_inv);
    EXPECT_EQ(m_equip->occupied, 2u);

    m_inv->PlaceItem(boots, m_equip, 5);
    EXPECT_EQ(Take(), (std::vector<Heard>{{EQ, {INV, 3, 5, 1}}}));

    m_inv->TakeItem(boots, m_equip, 5);
    EXPECT_EQ(Take(), (std::vector<Heard>{{UNEQ, {INV, 3, 5}}, {REMOVED, {INV, 3, ITEM_BAG_SLOT_NONE, 5}}}));
    EXPECT_FALSE(boots->IsInInventory());
    EXPECT_EQ(boots->container, nullptr);
    EXPECT_EQ(m_equip->occupied, 2u);
}

// A two-handed main-hand item hides the off hand and leaves the set without
// one; a held item hides both hands, and one of type 6 shows in the main
// hand.
TEST_F(Inventories, TwoHandedAndHeldItemsHideTheHands) {
    CItem *bow = Item(1, TYPE_SWORD, ITEM_DATA_FLAG_TWO_HANDED);
    CItem *shield = Item(2, TYPE_SHIELD);
    m_inv->PlaceItem(shield, m_equip, 1);
    m_inv->PlaceItem(bow, m_equip, 0);
    EXPECT_TRUE(m_inv->IsEquipVisible(bow));
    EXPECT_FALSE(m_inv->IsEquipVisible(shield));
    u32 main = 0, off = 0;
    m_inv->GetEquipSet(0, &main, &off);
    EXPECT_EQ(main, 1u);
    EXPECT_EQ(off, 0u) << "the bow takes both hands";
    EXPECT_EQ(shield->equipSetMask, 0x1) << "the shield is still the set's";

    struct Row {
        u8 heldType;
        std::vector<Heard> heard;
    };
    const Row rows[] = {
        {TYPE_HELD, {{EQ, {INV, 1, 0, 0}}, {EQ, {INV, 9, 0, 1}}, {EQ, {INV, 2, 1, 0}}}},
        {TYPE_SHIELD, {{EQ, {INV, 1, 0, 0}}, {EQ, {INV, 2, 1, 0}}}},
    };
    for (const Row &row : rows) {
        CItem *held = Item(9, row.heldType);
        Take();
        m_inv->SetHeldItem(held);
        EXPECT_EQ(Take(), row.heard) << (u32)row.heldType;
        EXPECT_FALSE(m_inv->IsEquipVisible(bow));
        m_inv->SetHeldItem(nullptr);
        EXPECT_EQ(Take(), (std::vector<Heard>{{EQ, {INV, 1, 0, 1}}, {EQ, {INV, 2, 1, 0}}}));
    }
}

// A weapon moved into a storage page leaves every set: one mask message per
// changed entry, one set message per set; writing a set with the items it
// holds says only that the set was written.
TEST_F(Inventories, WeaponsLeaveTheirSetsForStorage) {
    CItem *sword = Item(1, TYPE_SWORD);
    CItem *shield = Item(2, TYPE_SHIELD);
    m_inv->PlaceItem(sword, m_carried, 0);
    m_inv->PlaceItem(shield, m_carried, 1);
    m_inv->SetEquipSet(0, sword, shield);
    m_inv->SetEquipSet(2, sword, nullptr);
    EXPECT_EQ(sword->equipSetMask, 0x5);
    Take();

    m_inv->SetEquipSet(0, sword, shield);
    EXPECT_EQ(Take(), (std::vector<Heard>{{SET, {INV, 0}}}));

    m_inv->MoveItem(sword, m_storage, 3);
    EXPECT_EQ(Take(), (std::vector<Heard>{{REMOVED, {INV, 1, 0, 0}},
                                          {ADDED, {INV, 1, 7, 3}},
                                          {MASK, {INV, 1, 0x4}},
                                          {SET, {INV, 0}},
                                          {MASK, {INV, 1, 0x0}},
                                          {SET, {INV, 2}}}));
    u32 main = 9, off = 9;
    m_inv->GetEquipSet(0, &main, &off);
    EXPECT_EQ(main, 0u);
    EXPECT_EQ(off, 2u) << "the off hand stays";
    EXPECT_EQ(sword->slot, 3u);
    EXPECT_EQ(m_carried->occupied, 1u);
    EXPECT_EQ(m_storage->occupied, 1u);

    // A foreign inventory keeps no weapon sets.
    CInventory *other = CInventory::Create(m_context, INV + 1, 1);
    Take();
    other->SetEquipSet(0, shield, nullptr);
    other->SelectEquipSet(1);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(m_context->playerInventory, m_inv);
}

// Room, compaction and swapping of carried bags and storage pages.
TEST_F(Inventories, BagsCompactResizeAndSwap) {
    CItem *a = Item(1, TYPE_BOOTS);
    CItem *b = Item(2, TYPE_BOOTS);
    EXPECT_EQ(m_inv->FindFirstBasicBagWithRoom(), 0u);
    for (u32 slot = 0; slot < 4; ++slot)
        m_inv->PlaceItem(Item(10 + slot, TYPE_BOOTS), m_carried, slot);
    EXPECT_EQ(m_inv->FindFirstBasicBagWithRoom(), ITEM_BAG_SLOT_NONE) << "the only carried bag is full";

    m_inv->PlaceItem(a, m_storage, 1);
    m_inv->PlaceItem(b, m_storage, 3);
    Take();
    m_inv->CompactBag(m_storage);
    EXPECT_TRUE(Take().empty()) << "a storage page compacts silently";
    EXPECT_EQ(m_storage->GetItem(0), a);
    EXPECT_EQ(m_storage->GetItem(1), b);
    EXPECT_EQ(b->slot, 1u);
    m_inv->TakeItem(m_context->itemTable.Get(10), m_carried, 0);
    Take();
    m_inv->CompactBag(m_carried);
    EXPECT_EQ(Take(), (std::vector<Heard>{{UI_MSG_ITEM_BAG_COMPACTED, {INV, 0}}}));
    EXPECT_EQ(m_context->itemTable.Get(13)->slot, 2u);

    u32 ids[8] = {};
    u32 count = 0;
    m_inv->EnumItems(ITEM_BAG_STORAGE, 8, ids, &count);
    EXPECT_EQ(std::vector<u32>(ids, ids + count), (std::vector<u32>{1, 2}));
    EXPECT_EQ(m_inv->FindNextByDetailValue(ITEM_BAG_CARRIED, 0, nullptr), m_context->itemTable.Get(11));

    m_inv->SwapBasicBags(0, 3);
    EXPECT_EQ(Take(), (std::vector<Heard>{{UI_MSG_ITEM_BAGS_SWAPPED, {INV, 0, 3}}}));
    EXPECT_EQ(m_inv->GetBag(3), m_carried);
    EXPECT_EQ(m_inv->GetBag(0), nullptr);
    EXPECT_EQ(m_carried->bagSlot, 3u);
    EXPECT_EQ(m_inv->GetBagId(3), 101u);
}

// A shrinking bag lets go of the items in the slots it loses, so that none
// points into a slot that is gone.
TEST_F(Inventories, ShrinkingABagTakesOutWhatItCutsOff) {
    CItem *kept = Item(1, TYPE_BOOTS);
    CItem *cut = Item(2, TYPE_BOOTS);
    m_inv->PlaceItem(kept, m_carried, 1);
    m_inv->PlaceItem(cut, m_carried, 3);
    Take();
    m_inv->ResizeBag(m_carried, 2);
    EXPECT_EQ(Take(), (std::vector<Heard>{{UI_MSG_ITEM_BAG_RESIZED, {INV, 0, 2}}}));
    EXPECT_EQ(m_carried->SlotCount(), 2u);
    EXPECT_EQ(m_carried->occupied, 1u);
    EXPECT_TRUE(kept->IsInInventory());
    EXPECT_FALSE(cut->IsInInventory());
    EXPECT_EQ(cut->container, nullptr);
    EXPECT_EQ(cut->slot, 0u);
    // The item can go into a bag again.
    m_inv->PlaceItem(cut, m_carried, 0);
    EXPECT_EQ(cut->container, m_carried);
}

// Destroying an inventory empties and releases every bag of it, the
// equipment bag included, and its weapons belong to no set any more.
TEST_F(Inventories, DestroyingAnInventoryReleasesItsEquipment) {
    CItem *sword = Item(1, TYPE_SWORD);
    CItem *potion = Item(2, TYPE_BOOTS);
    m_inv->PlaceItem(sword, m_equip, 0);
    m_inv->PlaceItem(potion, m_carried, 2);
    ASSERT_EQ(sword->equipSetMask, 0x1);
    CInventory::Destroy(m_context, INV);
    EXPECT_EQ(m_context->playerInventory, nullptr);
    EXPECT_EQ(m_context->inventoryTable.Head(), nullptr);
    for (CItem *item : {sword, potion}) {
        EXPECT_FALSE(item->IsInInventory()) << item->id;
        EXPECT_EQ(item->container, nullptr) << item->id;
        EXPECT_EQ(item->equipSetMask, 0u) << item->id;
    }
    for (CBag *bag : m_context->bagTable.m_bagArray)
        EXPECT_EQ(bag, nullptr);
    EXPECT_EQ(m_context->bagTable.Find(100), nullptr);
    // The freed bag indices are taken again.
    const u32 indices = m_context->bagTable.m_bagArray.Count();
    m_context->bagTable.Create();
    EXPECT_EQ(m_context->bagTable.m_bagArray.Count(), indices);
}

// Gold and the choice of set.
TEST_F(Inventories, GoldAndSetSelection) {
    m_inv->AddGold(500);
    m_inv->AddGold(-120);
    m_inv->AddStorageGold(7);
    m_inv->SelectEquipSet(2);
    m_inv->SelectEquipSet(2);
    EXPECT_EQ(Take(), (std::vector<Heard>{{UI_MSG_ITEM_GOLD_CHANGED, {INV, 500}},
                                          {UI_MSG_ITEM_GOLD_CHANGED, {INV, 380}},
                                          {UI_MSG_ITEM_STORAGE_GOLD_CHANGED, {INV, 7}},
                                          {UI_MSG_ITEM_EQUIP_SET_SELECTED, {INV, 2}}}));
    EXPECT_EQ(m_inv->gold, 380u);
    EXPECT_EQ(m_inv->currentSet, 2u);
}

} // namespace
