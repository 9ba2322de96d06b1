// The item helpers through the real item and character clients: which
// agent owns which inventory, and what each move of an item sends on the
// game channel (the real codec) for the player's character, a hero of the
// player and an agent that is neither.
#include "vx/ui/game/inventory/gmitem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_records.h"
#include "tests/support/mission_state.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemtype.h"

namespace gmitem_test {

// Player ids, agent ids and inventory ids are all different numbers, so code that passes one where
// another belongs gives a wrong result instead of matching by luck.
constexpr u32 PLAYER = 3, PLAYER_AGENT = 40, HERO = 5, HERO_AGENT = 75, STRANGER_AGENT = 99;
constexpr u32 PLAYER_INVENTORY = 7, HERO_INVENTORY = 8, LEFT_INVENTORY = 9;
// Bag ids of the player's bag slots 0 to 2.
constexpr u32 BAG_ID_0 = 11, BAG_ID_1 = 12, BAG_ID_2 = 13;
constexpr u32 HELMET_SLOT = 7;
constexpr u32 STACK = 50, SWORD = 51, HELMET = 52, EMPTY_BAG = 53, FULL_BAG = 54, LEFT_HELMET = 55, INSIDE = 56;
constexpr u32 TYPE_PLAIN = 11;

// Builds a small world of three inventories: the player's, an active hero's, and one that belongs
// to neither. Tests call the helpers against it and compare the bytes that reach the channel with
// messages built by hand.
class GameItemHelpers : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_conn.Open();
        LogHandlerAdd(Collect);
        // The list of lines is static and shared by all tests, so lines from an earlier test have
        // to be dropped here.
        Logged().clear();
        MissionStateReset();
        MissionStateSetPlayerId(PLAYER);
        const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, PLAYER_AGENT, appearance, u"Brom");
        HeroDataAdd(HERO, 10, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr);
        // Activation ties the hero to its agent and inventory. The lookups by agent and the hero's
        // form of each message depend on this link.
        HeroActivate(HERO, HERO_AGENT, HERO_INVENTORY, 0);

        // The item records come first, because the bags, places and equip slots below refer to
        // items by these ids.
        for (u32 id : {STACK, SWORD, HELMET, LEFT_HELMET, INSIDE})
            item_test::Set(id, ItemData{1000, (u8)TYPE_PLAIN, 0, 0, 1, 0});
        for (u32 id : {EMPTY_BAG, FULL_BAG})
            item_test::Set(id, ItemData{1000, (u8)ITEM_TYPE_BAG, 0, 0, 1, 0});
        // A stack of 10, so that moving 3 is a split and moving 10 is a move of the whole stack.
        item_test::Detail(STACK, 10);
        item_test::Inventory(PLAYER_INVENTORY);
        ItemClient::CBag *first = item_test::Bag(PLAYER_INVENTORY, ITEM_BAG_CARRIED, 0, BAG_ID_0, 4);
        // The last argument names the item that serves as this bag. Slot 1 is EMPTY_BAG with
        // nothing in it, while slot 3 is FULL_BAG and receives INSIDE below, which is what keeps
        // it from being moved.
        item_test::Bag(PLAYER_INVENTORY, ITEM_BAG_CARRIED, 1, BAG_ID_1, 4, EMPTY_BAG);
        item_test::Bag(PLAYER_INVENTORY, ITEM_BAG_CARRIED, 2, BAG_ID_2, 8);
        ItemClient::CBag *full = item_test::Bag(PLAYER_INVENTORY, ITEM_BAG_CARRIED, 3, 14, 4, FULL_BAG);
        item_test::Place(PLAYER_INVENTORY, first, 0, STACK);
        item_test::Place(PLAYER_INVENTORY, full, 0, INSIDE);
        item_test::Equip(PLAYER_INVENTORY, ITEM_EQUIP_SLOT_MAIN_HAND, SWORD);
        item_test::Inventory(HERO_INVENTORY, 1);
        item_test::Equip(HERO_INVENTORY, HELMET_SLOT, HELMET);
        // No hero is activated with this inventory, so its helmet is worn but has no agent to name
        // in an unequip message.
        item_test::Inventory(LEFT_INVENTORY, 1);
        item_test::Equip(LEFT_INVENTORY, HELMET_SLOT, LEFT_HELMET);
        // Reading the sent bytes also clears them, so whatever the set-up put on the channel does
        // not count toward a test.
        m_conn.Sent();
    }
    void TearDown() override {
        item_test::Reset();
        LogHandlerRemove(Collect);
        m_conn.Close();
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // Static, because the log handler is a plain function without access to the fixture object.
    static std::vector<std::string> &Logged() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static void Collect(int severity, const char16_t *text) {
        // Keeps lines of severity 2 and drops the rest. Each UTF-16 unit is narrowed to a char,
        // which is enough here since the tests look at the number of lines and not at their text.
        if (severity == 2)
            Logged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    std::vector<u8> Sent() { return m_conn.Sent(); }
    static std::vector<u8> Msg(GameWire wire) { return wire.bytes; }

    PropContext *m_context = nullptr;
    GameChannelDouble m_conn;
};

TEST(GameItemMasks, HandsAndWornPiecesOfAMask) {
    // Bits 0 and 1 are the hands, and bits 2 to 8 (0x1FC) are worn pieces. One matching bit is
    // enough, so 0x1FD, with bit 0 and all the worn pieces, counts as both weapon and armor.
    const struct {
        u32 mask;
        bool weapon, armor;
    } cases[] = {{0, false, false},   {0x1, true, false},   {0x2, true, false},    {0x3, true, false},
                 {0x4, false, true},  {0x100, false, true}, {0x1FC, false, true}, {0x1FD, true, true},
                 {EQUIP_MASK_ALL, true, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(GmItemIsWeaponMask(c.mask), c.weapon) << std::hex << c.mask;
        EXPECT_EQ(GmItemEquipMaskIsArmor(c.mask), c.armor) << std::hex << c.mask;
    }
}

TEST_F(GameItemHelpers, AgentsAndTheirInventories) {
    EXPECT_EQ(GmItemGetAgentInventory(PLAYER_AGENT), PLAYER_INVENTORY);
    EXPECT_EQ(GmItemGetAgentInventory(HERO_AGENT), HERO_INVENTORY);
    EXPECT_EQ(GmItemGetAgentInventory(STRANGER_AGENT), 0u) << "neither the player nor a hero";
    EXPECT_EQ(GmItemGetInventoryAgent(PLAYER_INVENTORY), PLAYER_AGENT);
    EXPECT_EQ(GmItemGetInventoryAgent(HERO_INVENTORY), HERO_AGENT);
    EXPECT_EQ(GmItemGetInventoryAgent(LEFT_INVENTORY), 0u) << "no agent of the player carries it";
    // The lookups are answered from client state and must not put anything on the channel.
    EXPECT_TRUE(Sent().empty());
}

// Each move as the windows make it on a drop, and what it sends.
TEST_F(GameItemHelpers, MovesIntoABagSlotOnTheWire) {
    const struct {
        const char *what;
        // The bag is given as a slot number, but the wire carries the bag's id: bag 2 is sent as
        // 13.
        u32 item, quantity, bag, slot;
        // The expected return value. Rows with false also have an empty wire, so a refused move
        // must send nothing at all.
        bool sent;
        // Slots go out as given, except when a bag item is placed: asked for slot 4, that message
        // carries 5.
        std::vector<u8> wire;
    } rows[] = {
        {"the hero's helmet to bag 2, slot 5: the hero's unequip", HELMET, 1, 2, 5, true,
         Msg(GameWire().U16(87).U32(HERO_AGENT).U8(HELMET_SLOT).U16(BAG_ID_2).U8(5))},
        {"the player's sword to bag 0, slot 3: the player's unequip", SWORD, 1, 0, 3, true,
         Msg(GameWire().U16(86).U8(ITEM_EQUIP_SLOT_MAIN_HAND).U16(BAG_ID_0).U8(3))},
        {"3 of a stack of 10: a split", STACK, 3, 2, 1, true,
         Msg(GameWire().U16(124).U32(STACK).U32(3).U16(BAG_ID_2).U8(1))},
        {"10 of 10: a move", STACK, 10, 2, 1, true, Msg(GameWire().U16(121).U32(STACK).U16(BAG_ID_2).U8(1))},
        {"a stack to where it lies: nothing", STACK, 10, 0, 0, false, {}},
        {"an empty bag in use as a bag: placed into the slot", EMPTY_BAG, 1, 2, 4, true,
         Msg(GameWire().U16(132).U32(EMPTY_BAG).U16(BAG_ID_2).U8(5))},
        {"a bag that holds something: stays", FULL_BAG, 1, 2, 4, false, {}},
        {"a helmet worn in an inventory no agent of the player carries: stays", LEFT_HELMET, 1, 2, 5, false, {}},
    };
    // The rows share one set-up. A move sends a request and no server answers, so the stack still
    // holds 10 and lies in bag 0, slot 0, when later rows use it.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(GmItemMoveToBag(row.item, row.quantity, row.bag, row.slot), row.sent);
        EXPECT_EQ(Sent(), row.wire);
    }
    // Three rows are refused but one line is logged, so the stack already in place and the bag
    // with contents are turned down silently.
    EXPECT_EQ(Logged().size(), 1u) << "the helmet no agent wears is logged";
}

TEST_F(GameItemHelpers, GivingAndTakingOffByAgent) {
    // The player's message names just the item, while the hero's also carries the agent id, since
    // a player can have more than one hero.
    EXPECT_TRUE(GmItemGiveToAgent(STACK, PLAYER_AGENT));
    EXPECT_EQ(Sent(), Msg(GameWire().U16(55).U32(STACK)));
    EXPECT_TRUE(GmItemGiveToAgent(STACK, HERO_AGENT));
    EXPECT_EQ(Sent(), Msg(GameWire().U16(56).U32(HERO_AGENT).U32(STACK)));
    // The hero wears nothing in equip slot 2, and the request goes out all the same. The bag slot
    // 255 is passed through unchanged.
    EXPECT_TRUE(GmItemMoveFromAgent(HERO_AGENT, 2, 0, 255));
    EXPECT_EQ(Sent(), Msg(GameWire().U16(87).U32(HERO_AGENT).U8(2).U16(BAG_ID_0).U8(255)));

    // Drops earlier lines so that the count of 2 below stands for the two refusals of the
    // stranger.
    Logged().clear();
    EXPECT_FALSE(GmItemGiveToAgent(STACK, STRANGER_AGENT));
    EXPECT_FALSE(GmItemMoveFromAgent(STRANGER_AGENT, 2, 0, 0));
    EXPECT_TRUE(Sent().empty()) << "nothing for an agent that is neither the player's nor a hero";
    EXPECT_EQ(Logged().size(), 2u);
}

} // namespace gmitem_test
