// Item requests: what each sends on the game channel (through the real
// codec), and the refusals that send nothing.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_records.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemrequest.h"

namespace item_request_test {

// Runs the item request functions against a small inventory and compares the bytes that leave on a
// test channel. SetUp opens the channel before it builds the records and empties it at the end;
// the tests then make a request, read what was sent and compare it with bytes that GameWire builds
// field by field. Requests take bag slots while messages carry bag ids, so the tables check that
// translation too.
constexpr u32 INVENTORY = 7;
// STACK and DYE get type 11, the other two the bag type. BAG_ITEM backs the bag in slot 1;
// LOOSE_BAG and DYE have records but lie in no bag.
constexpr u32 STACK = 50, BAG_ITEM = 51, LOOSE_BAG = 52, DYE = 53;

class ItemRequest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_conn.Open();
        item_test::Inventory(INVENTORY);
        for (u32 id : {STACK, BAG_ITEM, LOOSE_BAG, DYE})
            item_test::Set(id, ItemData{1000, (u8)(id == STACK || id == DYE ? 11 : ITEM_TYPE_BAG), 0, 0, 1, 0});
        // This quantity of 10 is the limit that the split rows test: 10 is sent, 11 refused.
        item_test::Detail(STACK, 10);
        m_first = item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 0, 11, 3);
        item_test::Bag(INVENTORY, ITEM_BAG_CARRIED, 1, 12, 2, BAG_ITEM);
        item_test::Bag(INVENTORY, ITEM_BAG_AUXILIARY, ITEM_BAG_SLOT_AUXILIARY, 16, 4);
        item_test::Place(INVENTORY, m_first, 0, STACK);
        // Drops whatever the set-up sent, so the first check sees its own request alone.
        m_conn.Sent();
    }
    void TearDown() override {
        item_test::Reset();
        m_conn.Close();
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Reading also empties the channel. The tables rely on this, since a refused row expects no
    // bytes right after a row that sent some.
    std::vector<u8> Sent() { return m_conn.Sent(); }
    // Returns a copy of the bytes, so a row keeps them after the temporary builder is gone.
    static std::vector<u8> Msg(GameWire wire) { return wire.bytes; }

    PropContext *m_context = nullptr;
    GameChannelDouble m_conn;
    ItemClient::CBag *m_first = nullptr;
};

TEST_F(ItemRequest, MoveAndSplitSendOrRefuse) {
    const struct {
        const char *what;
        // bagSlot is a slot, not a bag id: 1 goes out as bag 12, and -1 finds bag 11 in slot 0. A
        // nonzero split selects the split request; quantity is unused otherwise.
        u32 itemId, split, quantity, bagSlot, slot, result;
        std::vector<u8> sent;
    } rows[] = {
        {"to another bag", STACK, 0, 0, 1, 1, 1, Msg(GameWire().U16(121).U32(STACK).U16(12).U8(1))},
        {"to the first bag with room, the slot as given", STACK, 0, 0, (u32)-1, 2, 1,
         Msg(GameWire().U16(121).U32(STACK).U16(11).U8(2))},
        {"to the place it lies in", STACK, 0, 0, 0, 0, 0, {}},
        {"to a bag slot without a bag", STACK, 0, 0, 3, 0, 0, {}},
        {"an item the client does not hold", 999, 0, 0, 1, 0, 0, {}},
        {"split of the whole stack", STACK, 1, 10, 1, 0, 1, Msg(GameWire().U16(124).U32(STACK).U32(10).U16(12).U8(0))},
        {"split of more than the stack", STACK, 1, 11, 1, 0, 0, {}},
        {"split of an item the client does not hold", 999, 1, 1, 1, 0, 0, {}},
    };
    // The rows share one inventory, and sending a move leaves the records alone: after the first
    // row STACK still lies in bag slot 0, place 0, so the third row is refused.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const u32 result = row.split ? ItemCliRequestSplit(row.itemId, row.quantity, row.bagSlot, row.slot)
                                     : ItemCliRequestMove(row.itemId, row.bagSlot, row.slot);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(Sent(), row.sent);
    }
}

TEST_F(ItemRequest, FieldsOfTheOtherRequests) {
    const u32 dyes[1] = {DYE};
    // 0x10005 % 390 is 65541 - 168 * 390 = 21, which fits the 16-bit field it is sent in.
    const u32 unlocks[2] = {3, 0x10005 % 390};
    const struct {
        const char *what;
        // The lambdas capture nothing, as conversion to a plain function pointer demands, so the
        // local arrays reach them as arguments.
        void (*request)(const u32 *, const u32 *);
        std::vector<u8> sent;
    } rows[] = {
        {"a page move to bag slot 21 names bag 0",
         [](const u32 *, const u32 *) { ItemCliRequestMoveToPage(STACK, 4, ITEM_BAG_SLOT_NONE, 2); },
         Msg(GameWire().U16(110).U32(STACK).U8(4).U16(0).U8(2))},
        {"a page move to a bag", [](const u32 *, const u32 *) { ItemCliRequestMoveToPage(STACK, 4, 1, 2); },
         Msg(GameWire().U16(110).U32(STACK).U8(4).U16(12).U8(2))},
        {"a loose bag's value -1 goes as 0", [](const u32 *, const u32 *) { ItemCliSend114(LOOSE_BAG, -1); },
         Msg(GameWire().U16(114).U32(LOOSE_BAG).U8(0))},
        {"equipping a bag with value 255 sends 0",
         [](const u32 *, const u32 *) { ItemCliRequestEquipBag(BAG_ITEM, 4, 255); },
         Msg(GameWire().U16(132).U32(BAG_ITEM).U16(0).U8(0))},
        {"accept all only for the auxiliary bag", [](const u32 *, const u32 *) { ItemCliRequestAcceptAll(5); }, {}},
        {"accept all", [](const u32 *, const u32 *) { ItemCliRequestAcceptAll(6); }, Msg(GameWire().U16(122).U16(16))},
        {"a negative bag slot sends nothing", [](const u32 *, const u32 *) { ItemCliSend123(-1, 2); }, {}},
        {"a dye mix", [](const u32 *d, const u32 *) { ItemCliRequestDyeMix(STACK, 1, d); },
         Msg(GameWire().U16(113).U32(STACK).U16(1).U32(DYE))},
        {"a PvP item with equipment slot 9",
         [](const u32 *, const u32 *u) { ItemCliCreatePvpItem(INVENTORY, 12, 2, u, 1, 9, 2); },
         Msg(GameWire().U16(141).U16(INVENTORY).U16(12).U16(2).U16(3).U16(0x10005 % 390).U8(1).U8(9).U8(2))},
        {"gold split", [](const u32 *, const u32 *) { ItemCliRequestGoldSplit(70000, 5); },
         Msg(GameWire().U16(131).U32(70000).U32(5))},
        {"a bare id", [](const u32 *, const u32 *) { ItemCliSend128(); }, Msg(GameWire().U16(128))},
        {"a slot colour", [](const u32 *, const u32 *) { ItemCliRequestSlotColor(8, 13); },
         Msg(GameWire().U16(139).U8(8).U8(13))},
        {"a snapshot request", [](const u32 *, const u32 *) { ItemCliRequestEquipSnapshot(INVENTORY); },
         Msg(GameWire().U16(140).U16(INVENTORY))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        row.request(dyes, unlocks);
        // Whole byte lists are compared, so a field of the wrong width or order fails as well as a
        // wrong value.
        EXPECT_EQ(Sent(), row.sent);
    }
}

} // namespace item_request_test
