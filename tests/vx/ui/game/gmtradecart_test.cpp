// The trade cart as the player fills it: items dragged from the carried bags
// of an inventory the item client built from the server's messages, slots
// emptied by double clicks and by the items' moves, a full cart, a stack that
// asks for its amount, a frozen cart and a read-only one; what the owner
// hears of each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/event/event.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/item/itemcli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmctlitemimage.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/gmtradecart.h"
#include "vx/ui/game/gmviewinput.h"

namespace gmtradecart_test {

constexpr u32 INV = 3, EQUIP_BAG = 200, PACK_BAG = 201, PACK_SLOTS = 12;
// Nine single items, a stack of 20, an item that may not be traded, a bag.
constexpr u32 SINGLES[] = {101, 102, 103, 104, 105, 106, 107, 108, 109};
constexpr u32 STACK = 120, NO_TRADE = 121;
constexpr i32 CART_CODE = 8;

class TradeCart : public ui_screen::ScreenFixture {
protected:
    TradeCart() : ScreenFixture(800, 600) {}

    void SetUp() override {
        // The slots' plates read the rarity preference.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        ScreenFixture::SetUp();
        ItemCliReset();
        m_server.Open(false);
        Receive(item_msg::InventoryCreate(INV));
        Receive(item_msg::BagAdd(INV, ITEM_BAG_EQUIPMENT, 0, EQUIP_BAG, ITEM_EQUIP_SLOTS));
        Receive(item_msg::BagAdd(INV, ITEM_BAG_CARRIED, 0, PACK_BAG, PACK_SLOTS));
        u32 slot = 0;
        for (u32 item : SINGLES)
            Carry(item, 1, 0, slot++);
        Carry(STACK, 20, 0, slot++);
        Carry(NO_TRADE, 1, 0x100, slot++);
        s_heard.clear();
        m_owner = FrameCreate(0, 0, 40, OwnerProc, nullptr, nullptr);
        FrameSetRectEx(m_owner, {0, 0}, {800, 600}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        if (FrameIsDragging())
            FrameDragCancel();
        FrameDestroy(m_owner);
        ItemCliReset();
        m_server.Close();
        ScreenFixture::TearDown();
        PrefTestReset();
        ParamReset();
    }

    void Receive(const GameWire &wire) { ASSERT_EQ(m_server.Receive(wire), 1u); }
    void Carry(u32 item, u32 quantity, u32 dataFlags, u32 slot) {
        item_msg::Details d;
        d.quantity = quantity;
        d.baseName = TextEncodeId(1);
        Receive(item_msg::ItemMsg(item_msg::Summary{item, 5000 + item, 2, 0, 0, 0, 0, dataFlags, 10}, d));
        Receive(item_msg::Place(INV, item, PACK_BAG, slot));
    }

    FrameId MakeCart(u32 styles = 0) {
        m_cart = FrameCreate(m_owner, styles, CART_CODE, GmTradeCartProc, nullptr, nullptr);
        FrameSetRectEx(m_cart, {100, 300}, {400, 120}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        return m_cart;
    }
    FrameId Slot(u32 n) const {
        return FrameGetChild(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_LIST), (i32)n);
    }
    // The cart's slots as "item x quantity", empty slots as "-".
    std::vector<std::string> Slots() const {
        std::vector<std::string> out;
        for (u32 n = 0; n < GM_TRADE_CART_SLOTS; ++n) {
            u32 item = 0, count = 0;
            FrameSendMessage(Slot(n), GM_CTL_ITEM_MSG_GET_ITEM, nullptr, &item);
            FrameSendMessage(Slot(n), GM_CTL_ITEM_MSG_GET_COUNT, nullptr, &count);
            out.push_back(item ? std::to_string(item) + "x" + std::to_string(count) : "-");
        }
        return out;
    }
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(s_heard);
        return out;
    }
    static std::string Added(u32 item, u32 q) { return "added " + std::to_string(item) + "x" + std::to_string(q); }
    static std::string Removed(u32 item, u32 q) {
        return "removed " + std::to_string(item) + "x" + std::to_string(q);
    }

    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    }
    static void Move(MathVec2 at, u32 buttons) { FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, buttons); }
    static void Click(MathVec2 at, u32 flags = 0) {
        Move(at, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1, flags);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
    }
    // A key and the character it types.
    static void Key(u32 key, u32 modifiers = 0, char16_t typed = 0) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr down = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&down, &ev);
        if (typed) {
            EventChar ch = {typed, 0, modifiers};
            EventHdr hdr = {0, EVENT_CHAR, sizeof(ch), &stop, nullptr};
            FrameOnChar(&hdr, &ch);
        }
        EventHdr up = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&up, &ev);
    }
    void DoubleClick(u32 slot) {
        Click(Middle(Slot(slot)));
        Click(Middle(Slot(slot)), EVENT_MOUSE_FLAG_DOUBLE_CLICK);
        Frame(0);
    }
    // An item dragged out of a bag (a drag of the kind given carrying the
    // item id) and let go over a slot; the drop effect the source heard.
    int DropFromBag(u32 item, u32 slot, u32 kind = GMVIEW_DRAG_ITEM) {
        const FrameId source = FrameCreate(0, 0, 50, DragSourceProc, nullptr, nullptr);
        const MathVec2 at = Middle(Slot(slot));
        Move({0.02f, 0.98f}, 1);
        s_dropEffect = -1;
        FrameDragStart(source, 0, 0, kind, &item, sizeof(item));
        Move(at, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        FrameDestroy(source);
        Frame(0);
        return s_dropEffect;
    }

    // The models a content layer of the frame holds now.
    static u32 LayerModels(FrameId f, u32 layer) {
        CArray<HGrModel> batch;
        FrameContentGatherLayer(IFrameFromId(f), layer, &batch);
        return batch.Count();
    }

    FrameId m_owner = 0, m_cart = 0;
    GameChannelDouble m_server;

private:
    static int OwnerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
            if (n.childCode == CART_CODE && n.param1 &&
                (n.notifyId == GM_TRADE_CART_NOTIFY_ADDED || n.notifyId == GM_TRADE_CART_NOTIFY_REMOVED)) {
                const GmTradeCartEntry &e = *(const GmTradeCartEntry *)n.param1;
                s_heard.push_back(n.notifyId == GM_TRADE_CART_NOTIFY_ADDED ? Added(e.item, e.quantity)
                                                                             : Removed(e.item, e.quantity));
            }
        }
        return FrameDefProc(hdr, msg, out);
    }
    static int DragSourceProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_DRAG_END)
            s_dropEffect = (int)((const FrameMsgDrag *)msg)->accept;
        return FrameDefProc(hdr, msg, out);
    }
    static inline std::vector<std::string> s_heard;
    static inline int s_dropEffect = -1;
};

// Dropped items fill the slots in order, whichever slot they are let go
// over; the eighth, into a full cart, is ignored; an item already in the
// cart, one that may not be traded and a drag of another kind are refused.
TEST_F(TradeCart, ItemsFillTheSlotsInOrderAndAFullCartIgnoresMore) {
    MakeCart();
    EXPECT_EQ(DropFromBag(SINGLES[0], 4), (int)GM_TRADE_DROP_ACCEPTED);
    EXPECT_EQ(DropFromBag(SINGLES[0], 1), 0) << "already in the cart";
    EXPECT_EQ(DropFromBag(NO_TRADE, 1), 0) << "may not be traded";
    EXPECT_EQ(DropFromBag(SINGLES[1], 1, 9), 0) << "not an item's drag";
    for (u32 i = 1; i < 8; ++i)
        DropFromBag(SINGLES[i], 6);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"101x1", "102x1", "103x1", "104x1", "105x1", "106x1", "107x1"}));
    std::vector<std::string> told;
    for (u32 i = 0; i < 7; ++i)
        told.push_back(Added(SINGLES[i], 1));
    EXPECT_EQ(Heard(), told) << "the eighth is not told either";
}

// A stack of 20 asks for the amount: 5 typed and confirmed adds the item
// with 5 and tells the owner.
TEST_F(TradeCart, AStackAsksForTheAmount) {
    MakeCart();
    DropFromBag(STACK, 0);
    EXPECT_EQ(Slots()[0], "-");
    EXPECT_TRUE(Heard().empty());
    const FrameId split = FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SPLIT);
    ASSERT_NE(split, 0u) << "the split dialog opened";
    ASSERT_EQ(FrameGetFocus(), FrameGetChild(split, GM_ITEM_SPLIT_CHILD_VALUE));
    Key(CTL_EDIT_KEY_A, FRAME_MODIFIER_CTRL);
    Key(u'5', 0, u'5');
    Key(CTL_EDIT_KEY_ENTER);
    Frame(0);
    EXPECT_EQ(FrameGetChild(m_cart, GM_TRADE_CART_CHILD_SPLIT), 0u) << "the dialog went";
    EXPECT_EQ(Slots()[0], "120x5");
    EXPECT_EQ(Heard(), std::vector<std::string>{Added(STACK, 5)});
}

// Double-clicking the second of three slots empties it, packs the third
// forward and tells the owner what left; emptying the whole cart tells each
// item, last first, and the next item starts at slot 0 again.
TEST_F(TradeCart, EmptyingPacksTheSlots) {
    MakeCart();
    for (u32 i = 0; i < 3; ++i)
        DropFromBag(SINGLES[i], 0);
    Heard();
    DoubleClick(1);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"101x1", "103x1", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(Heard(), std::vector<std::string>{Removed(SINGLES[1], 1)});
    DropFromBag(SINGLES[1], 5);
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_EMPTY, nullptr, nullptr);
    EXPECT_EQ(Heard(), (std::vector<std::string>{Added(SINGLES[1], 1), Removed(SINGLES[1], 1),
                                                 Removed(SINGLES[2], 1), Removed(SINGLES[0], 1)}));
    DropFromBag(SINGLES[4], 3);
    EXPECT_EQ(Slots()[0], "105x1");
}

// The server moving an offered item to another bag slot takes it out of the
// cart (the owner told); a refused addition is undone without a word.
TEST_F(TradeCart, AnItemMovedInTheBagsLeavesTheCart) {
    MakeCart();
    DropFromBag(SINGLES[0], 0);
    DropFromBag(SINGLES[1], 0);
    Heard();
    Receive(item_msg::Ints(334, {2, 4, 2, 1}, {INV, SINGLES[0], PACK_BAG, PACK_SLOTS - 1}));
    EXPECT_EQ(Slots()[0], "102x1");
    EXPECT_EQ(Slots()[1], "-");
    EXPECT_EQ(Heard(), std::vector<std::string>{Removed(SINGLES[0], 1)});
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_UNDO, nullptr, nullptr);
    EXPECT_EQ(Slots()[0], "-");
    EXPECT_TRUE(Heard().empty());
}

// A frozen cart keeps its items whatever empties slots; unfrozen, it lets
// them go.
TEST_F(TradeCart, AFrozenCartKeepsItsItems) {
    MakeCart();
    DropFromBag(SINGLES[0], 0);
    DropFromBag(SINGLES[1], 0);
    Heard();
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_FREEZE, (void *)1, nullptr);
    DoubleClick(0);
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_EMPTY, nullptr, nullptr);
    Receive(item_msg::Ints(334, {2, 4, 2, 1}, {INV, SINGLES[1], PACK_BAG, PACK_SLOTS - 1}));
    EXPECT_EQ(Slots()[0], "101x1");
    EXPECT_EQ(Slots()[1], "102x1");
    EXPECT_TRUE(Heard().empty());
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_FREEZE, (void *)0, nullptr);
    DoubleClick(0);
    EXPECT_EQ(Slots()[0], "102x1");
    EXPECT_EQ(Heard(), std::vector<std::string>{Removed(SINGLES[0], 1)});
}

// A read-only cart shows what its owner puts in, refuses drops and double
// clicks, and is dimmed; enabled, it takes drops.
TEST_F(TradeCart, AReadOnlyCartOnlyShows) {
    MakeCart(GM_TRADE_CART_STYLE_DISABLED);
    const GmTradeCartEntry shown = {SINGLES[2], 1};
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_SHOW_ITEM, (void *)&shown, nullptr);
    EXPECT_EQ(DropFromBag(SINGLES[0], 1), 0);
    DoubleClick(0);
    EXPECT_EQ(Slots()[0], "103x1");
    EXPECT_EQ(Slots()[1], "-");
    EXPECT_TRUE(Heard().empty()) << "shown items are not told";
    EXPECT_EQ(LayerModels(m_cart, GM_TRADE_CART_DIM_LAYER), 1u);
    FrameSendMessage(m_cart, GM_TRADE_CART_MSG_SET_DISABLED, (void *)0, nullptr);
    Frame(0);
    EXPECT_EQ(LayerModels(m_cart, GM_TRADE_CART_DIM_LAYER), 0u);
    EXPECT_EQ(DropFromBag(SINGLES[0], 1), (int)GM_TRADE_DROP_ACCEPTED);
    EXPECT_EQ(Slots()[1], "101x1");
}

// A target that takes whatever is dropped on it (the game view's world
// takes a cart's item so).
int TakingTargetProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_DRAG_OVER) {
        if (int *accept = (int *)((const FrameMsgDrag *)msg)->accept)
            *accept = (int)GM_TRADE_DROP_TAKEN;
        return 0;
    }
    return FrameDefProc(hdr, msg, out);
}

// Dragging an item out of the cart: let go over nothing it stays; over a
// target that takes it, its slot empties and packs and the owner hears.
TEST_F(TradeCart, AnItemDraggedOutLeavesWhenTaken) {
    MakeCart();
    DropFromBag(SINGLES[0], 0);
    DropFromBag(SINGLES[1], 0);
    Heard();
    const FrameId target = FrameCreate(m_owner, 0, 60, TakingTargetProc, nullptr, nullptr);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    FrameSetRectEx(target, {600, 50}, {100, 100}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    const MathVec2 nowhere = {0.3f, 0.9f};
    for (MathVec2 to : {nowhere, Middle(target)}) {
        const MathVec2 from = Middle(Slot(0));
        Move(from, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, from.x, from.y, 1);
        Move({from.x, from.y + 0.004f}, 1);
        EXPECT_FALSE(FrameIsDragging()) << "under three units";
        Move({(from.x + to.x) / 2, (from.y + to.y) / 2}, 1);
        ASSERT_TRUE(FrameIsDragging());
        Move(to, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, to.x, to.y, 0);
        Frame(0);
    }
    EXPECT_EQ(Slots()[0], "102x1");
    EXPECT_EQ(Slots()[1], "-");
    EXPECT_EQ(Heard(), std::vector<std::string>{Removed(SINGLES[0], 1)}) << "only the drop on the target";
}

} // namespace gmtradecart_test
