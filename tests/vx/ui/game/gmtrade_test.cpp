// The trade window driven by the server's trade and item messages through
// the in-memory game channel and by the player's clicks and drops: the
// prompt and its cancel, one request at a time with the controls held
// meanwhile, removals that take the submitted offer back first, gold spent
// below the offer, the partner taking an offer back after the player
// accepted, a refused request the window expected to succeed, and the chat
// lines and sound of a completed trade. What it asks of the server is read
// off the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/controls/ctlbutton.h"
#include "engine/event/event.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/sound/soundplay.h"
#include "engine/text/text.h"
#include "engine/frame/frameform.h"
#include "tests/support/chat_posts.h"
#include "tests/support/mission_state.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/ui.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmctlitemimage.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmgold.h"
#include "vx/ui/game/gmgoldedit.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmtradecart.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/window/gmtrade.h"

namespace gmtrade_test {

constexpr u32 INV = 3, EQUIP_BAG = 200, PACK_BAG = 201, PACK_SLOTS = 12;
constexpr u32 PARTNER = 9, PARTNER_AGENT = 30;
constexpr u32 MINE[] = {101, 102, 103};
constexpr u32 THEIRS[] = {201, 202};
constexpr i32 WINDOW_CODE = 53;
constexpr u32 MSG_GOLD_ADD = 323, MSG_GOLD_TAKE = 338;

// The client's trade requests on the wire.
std::vector<u8> Wire(u32 id) {
    return GameWire().U16(id).bytes;
}
std::vector<u8> WireItem(u32 id, u32 item, u32 quantity) {
    return GameWire().U16(id).U32(item).U8(quantity).bytes;
}
std::vector<u8> WireGold(u32 gold) {
    return GameWire().U16(TRADE_MSG_CLI_SUBMIT_OFFER).U32(gold).bytes;
}

class TradeWindow : public ui_screen::ScreenFixture {
protected:
    TradeWindow() : ScreenFixture(800, 600) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        ScreenFixture::SetUp();
        ItemCliReset();
        TradeCliReset();
        m_server.Open(false);
        Receive(item_msg::InventoryCreate(INV));
        Receive(item_msg::BagAdd(INV, ITEM_BAG_EQUIPMENT, 0, EQUIP_BAG, ITEM_EQUIP_SLOTS));
        Receive(item_msg::BagAdd(INV, ITEM_BAG_CARRIED, 0, PACK_BAG, PACK_SLOTS));
        u32 slot = 0;
        for (u32 item : MINE) {
            Item(item);
            Receive(item_msg::Place(INV, item, PACK_BAG, slot++));
        }
        for (u32 item : THEIRS)
            Item(item);
        Receive(item_msg::Ints(MSG_GOLD_ADD, {2, 4}, {INV, 500}));
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PARTNER, PARTNER_AGENT, noLook, u"Cyra Moss");
        m_owner = FrameCreate(0, 0, 40, OwnerProc, nullptr, nullptr);
        FrameSetRectEx(m_owner, {0, 0}, {800, 600}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSubscribe(m_owner, UI_MSG_TRADE_START);
        s_told.clear();
        s_sounds.clear();
        SoundTestObservePlays(HearSound);
        m_chat.Start();
    }
    void TearDown() override {
        m_chat.Stop();
        SoundTestObservePlays(nullptr);
        if (FrameIsDragging())
            FrameDragCancel();
        FrameDestroy(m_owner);
        TradeCliReset();
        CharCliLeaveGame();
        ItemCliReset();
        m_server.Close();
        ScreenFixture::TearDown();
        PrefTestReset();
        ParamReset();
    }

    void Receive(const GameWire &wire) { ASSERT_EQ(m_server.Receive(wire), 1u); }
    // An item whose icon is art of the pack: the player's the item image's
    // placeholder, the partner's the coins.
    void Item(u32 item) {
        item_msg::Details d;
        d.baseName = TextEncodeId(1);
        const u32 icon = item < THEIRS[0] ? GM_CTL_ITEM_FILE_PLACEHOLDER : GM_GOLD_COIN_ART;
        Receive(item_msg::ItemMsg(item_msg::Summary{item, icon, 2, 0, 0, 0, 0, 0, 10}, d));
    }
    static GameWire Trade(u32 id) { return GameWire().U16(id); }
    void Result(u32 result) {
        Receive(Trade(TRADE_MSG_SRV_RESULT).U8(result));
        Frame(0);
    }
    std::vector<u8> Sent() { return m_server.Sent(); }

    // A trade the partner asked for (a prompt) or the player started.
    void Open(bool incoming) {
        Receive(Trade(incoming ? TRADE_MSG_SRV_INCOMING : TRADE_MSG_SRV_OUTGOING).U32(PARTNER));
        Frame(0);
        Sent();
        ASSERT_NE(Window(), 0u);
    }
    // A trade past the prompt whose offer (with the items given, then the
    // gold) is submitted.
    void OpenAndOffer(std::vector<u32> items, u32 gold = 0) {
        Open(false);
        for (u32 item : items) {
            DropFromBag(item);
            ASSERT_EQ(Sent(), WireItem(TRADE_MSG_CLI_ADD_ITEM, item, 1));
            Result(TRADE_RESULT_ACCEPTED);
        }
        if (gold)
            FrameSendMessage(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE,
                             (void *)(unsigned_ptr)gold, nullptr);
        Click(GM_TRADE_CHILD_BTN_MODIFY);
        ASSERT_EQ(Sent(), WireGold(gold));
        Result(TRADE_RESULT_ACCEPTED);
    }
    // The partner's offer: its items, then its gold, which submits it.
    void PartnerOffers(std::vector<u32> items, u32 gold) {
        for (u32 item : items)
            Receive(Trade(TRADE_MSG_SRV_PARTNER_ITEM).U32(item).U8(1));
        Receive(Trade(TRADE_MSG_SRV_PARTNER_OFFER).U32(gold));
        Frame(0);
    }
    void MoveInBag(u32 item, u32 slot) {
        Receive(item_msg::Ints(334, {2, 4, 2, 1}, {INV, item, PACK_BAG, slot}));
        Frame(0);
    }

    FrameId Window() const { return m_window ? m_window : FrameGetChild(m_owner, WINDOW_CODE); }
    FrameId Child(i32 code) const { return FrameGetChild(Window(), code); }
    bool Enabled(i32 code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    bool Shown(i32 code) const { return Child(code) && FrameIsShown(Child(code)); }
    FrameId PlayerSlot(u32 n) const {
        return FrameGetChild(FrameGetChild(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_CHILD_LIST), (i32)n);
    }
    FrameId PartnerSlot(u32 n) const {
        return FrameGetChild(FrameGetChild(Child(GM_TRADE_CHILD_CART_PARTNER), GM_TRADE_CART_CHILD_LIST), (i32)n);
    }
    static u32 SlotItem(FrameId slot) {
        u32 item = 0;
        FrameSendMessage(slot, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, &item);
        return item;
    }

    static MathVec2 Middle(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    }
    void Click(i32 code) {
        Frame(0);
        const FrameId button = Child(code);
        ASSERT_NE(button, 0u) << code;
        const MathVec2 at = Middle(button);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        Frame(0);
    }
    // An item dragged out of the bags onto the player's cart; the drop
    // effect its source heard (3 taken, 0 refused).
    int DropFromBag(u32 item) {
        Frame(0);
        const FrameId source = FrameCreate(0, 0, 50, DragSourceProc, nullptr, nullptr);
        const MathVec2 at = Middle(PlayerSlot(0));
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.02f, 0.98f, 1);
        s_dropEffect = -1;
        FrameDragStart(source, 0, 0, GMVIEW_DRAG_ITEM, &item, sizeof(item));
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        FrameDestroy(source);
        Frame(0);
        return s_dropEffect;
    }

    FrameId m_owner = 0;
    FrameId m_window = 0; // a window the game view opened, else the owner's
    GameChannelDouble m_server;
    ChatPosts m_chat;
    static inline std::vector<u32> s_told;
    static inline std::vector<std::u16string> s_sounds;

private:
    // The game view's part: the trade client's start opens the window, and
    // what the window tells its owner is kept.
    static int OwnerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == UI_MSG_TRADE_START) {
            GmTradeCreate create = {((const u32 *)msg)[0], ((const u32 *)msg)[1]};
            const FrameId window = FrameCreate(hdr.frameId, 0x20, WINDOW_CODE, GmTradeProc, &create, u"DlgTrade");
            FrameSubclass(window, UiCtlDlgProc, 0x41);
            FrameSetRectEx(window, {150, 60}, {460, 480}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            return 0;
        }
        if (hdr.msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
            if (n.childCode == WINDOW_CODE && n.notifyId >= FRAME_NOTIFY_EX)
                s_told.push_back(n.notifyId);
        }
        return FrameDefProc(hdr, msg, out);
    }
    static int DragSourceProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_DRAG_END)
            s_dropEffect = (int)((const FrameMsgDrag *)msg)->accept;
        return FrameDefProc(hdr, msg, out);
    }
    static void HearSound(const char16_t *fileName, const SoundInfo &) { s_sounds.push_back(fileName); }
    static inline int s_dropEffect = -1;
};

std::u16string SoundName(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return name;
}

// The partner's request shows as a prompt. Declining sends the cancel and
// holds both buttons until the answer; a refusal gives them back, a
// confirmation closes the window without telling the owner (the trade
// never got past the prompt).
TEST_F(TradeWindow, ClosingThePromptCancels) {
    Open(true);
    ASSERT_NE(Child(GM_TRADE_CHILD_TXT_PROMPT), 0u);
    EXPECT_EQ(Child(GM_TRADE_CHILD_CART_PLAYER), 0u) << "no trade controls in the prompt";
    Click(GM_TRADE_CHILD_BTN_DECLINE);
    EXPECT_EQ(Sent(), Wire(TRADE_MSG_CLI_CANCEL));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_VIEW));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_DECLINE));
    Click(GM_TRADE_CHILD_BTN_DECLINE);
    EXPECT_TRUE(Sent().empty()) << "one request at a time";
    Result(TRADE_RESULT_REFUSED);
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_VIEW));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_DECLINE));
    FrameClose(Window());
    EXPECT_EQ(Sent(), Wire(TRADE_MSG_CLI_CANCEL)) << "closing the window asks the same";
    ASSERT_NE(Window(), 0u) << "the window waits for the answer";
    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_EQ(Window(), 0u);
    EXPECT_TRUE(s_told.empty()) << "the owner hears nothing of a prompt";
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, (u32)GM_TRADE_CHAT_CHANNEL);
    EXPECT_EQ(s_sounds, std::vector<std::u16string>{SoundName(GM_TRADE_SOUND_CANCELLED)});
}

// Viewing the prompt builds the offers and tells the owner (who opens the
// inventory); the partner's offer is hidden until submitted.
TEST_F(TradeWindow, ViewingThePromptOpensTheOffers) {
    Open(true);
    FrameSendMessage(Window(), GM_TRADE_MSG_VIEW, nullptr, nullptr);
    EXPECT_EQ(Child(GM_TRADE_CHILD_TXT_PROMPT), 0u);
    EXPECT_EQ(s_told, std::vector<u32>{GM_TRADE_NOTIFY_OPENED});
    int past = 0, partner = 0;
    FrameSendMessage(Window(), GM_TRADE_MSG_IS_PAST_PROMPT, nullptr, &past);
    FrameSendMessage(Window(), GM_TRADE_MSG_GET_PARTNER, nullptr, &partner);
    EXPECT_EQ(past, 1);
    EXPECT_EQ(partner, (int)PARTNER);
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING));
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_ACCEPT));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_MODIFY));
    EXPECT_EQ(DropFromBag(MINE[0]), (int)GM_TRADE_DROP_ACCEPTED);
    EXPECT_EQ(Sent(), WireItem(TRADE_MSG_CLI_ADD_ITEM, MINE[0], 1));
}

// Two items leaving the cart while the offer is submitted: first the offer
// is taken back (one request), then the items one request after another;
// the cart and "BtnModify" stay held until the queue is empty.
TEST_F(TradeWindow, RemovalsWithdrawTheOfferFirst) {
    OpenAndOffer({MINE[0], MINE[1]});
    EXPECT_EQ(DropFromBag(MINE[2]), 0) << "a submitted offer's cart is read-only";
    MoveInBag(MINE[0], PACK_SLOTS - 1);
    MoveInBag(MINE[1], PACK_SLOTS - 2);
    EXPECT_EQ(Sent(), Wire(TRADE_MSG_CLI_RETRACT_OFFER));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_MODIFY));
    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_EQ(Sent(), WireItem(TRADE_MSG_CLI_REMOVE_ITEM, MINE[0], 1));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_MODIFY));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_CANCEL));
    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_EQ(Sent(), WireItem(TRADE_MSG_CLI_REMOVE_ITEM, MINE[1], 1));
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_MODIFY));
    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_MODIFY));
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_CANCEL));
    u32 count = 5;
    TradeCliGetOwnOffer(&count, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DropFromBag(MINE[2]), (int)GM_TRADE_DROP_ACCEPTED) << "composing again";
}

// Gold spent while the offer is submitted: the entry follows the
// character's gold; above the offered gold nothing happens, below it the
// offer is taken back.
TEST_F(TradeWindow, SpendingBelowTheOfferedGoldWithdrawsTheOffer) {
    OpenAndOffer({}, 300);
    Receive(item_msg::Ints(MSG_GOLD_TAKE, {2, 4}, {INV, 100}));
    Frame(0);
    EXPECT_TRUE(Sent().empty()) << "400 still covers 300";
    Receive(item_msg::Ints(MSG_GOLD_TAKE, {2, 4}, {INV, 200}));
    Frame(0);
    EXPECT_EQ(Sent(), Wire(TRADE_MSG_CLI_RETRACT_OFFER));
    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_TRUE(Sent().empty()) << "the marker takes nothing else back";
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_GOLD_EDIT_PLAYER)) << "composing again";
}

// The partner taking the offer back after the player accepted: the player
// is back to a submitted offer with "BtnAccept" off, and from then on the
// warning covers the partner's cart whenever it shows.
TEST_F(TradeWindow, ThePartnerRetractsAfterTheAcceptance) {
    OpenAndOffer({MINE[0]});
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_ACCEPT)) << "the partner has not offered";
    PartnerOffers({THEIRS[0]}, 50);
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_EQ(SlotItem(PartnerSlot(0)), THEIRS[0]);
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED));
    ASSERT_TRUE(Enabled(GM_TRADE_CHILD_BTN_ACCEPT));
    Click(GM_TRADE_CHILD_BTN_ACCEPT);
    EXPECT_EQ(Sent(), Wire(TRADE_MSG_CLI_ACCEPT));
    Result(TRADE_RESULT_ACCEPTED);
    Receive(Trade(TRADE_MSG_SRV_PARTNER_RETRACT));
    Frame(0);
    EXPECT_FALSE(Enabled(GM_TRADE_CHILD_BTN_ACCEPT));
    EXPECT_FALSE(Shown(GM_TRADE_CHILD_CART_PARTNER));
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING));
    Click(GM_TRADE_CHILD_BTN_MODIFY);
    EXPECT_EQ(Sent(), Wire(TRADE_MSG_CLI_RETRACT_OFFER)) << "a submitted offer again, not an acceptance";
    Result(TRADE_RESULT_REFUSED);
    PartnerOffers({THEIRS[1]}, 0);
    EXPECT_TRUE(Shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED));
    EXPECT_EQ(SlotItem(PartnerSlot(0)), THEIRS[1]);
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_ACCEPT));
}

// An item that left the cart while its addition was on its way, and the
// server refusing the addition: the cart keeps the items it still holds,
// and the removal the trade client refuses (the item is not offered) is
// logged and dropped; the controls come back.
TEST_F(TradeWindow, ARequestTheClientRefusesIsDropped) {
    Open(false);
    DropFromBag(MINE[0]);
    Result(TRADE_RESULT_ACCEPTED);
    DropFromBag(MINE[1]);
    Sent();
    MoveInBag(MINE[1], PACK_SLOTS - 1);
    EXPECT_TRUE(Sent().empty()) << "waits for the addition's answer";
    Result(TRADE_RESULT_REFUSED);
    EXPECT_TRUE(Sent().empty()) << "the refused addition is not in the offer";
    EXPECT_EQ(SlotItem(PlayerSlot(0)), MINE[0]) << "the undo spares the item that stayed";
    EXPECT_TRUE(Enabled(GM_TRADE_CHILD_BTN_MODIFY));
    EXPECT_EQ(DropFromBag(MINE[2]), (int)GM_TRADE_DROP_ACCEPTED);
}

// A completed trade posts a line for each side that offered anything
// (items or gold) and none for a side that offered neither, tells the
// owner and plays the completion sound.
TEST_F(TradeWindow, ACompletedTradePostsALinePerSide) {
    const struct {
        const char *what;
        std::vector<u32> mine;
        u32 myGold;
        std::vector<u32> theirs;
        u32 theirGold;
        size_t lines;
    } cases[] = {
        {"both sides", {MINE[0]}, 120, {THEIRS[0]}, 0, 2},
        {"the partner's gold only", {}, 0, {}, 75, 1},
        {"neither", {}, 0, {}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenAndOffer(c.mine, c.myGold);
        PartnerOffers(c.theirs, c.theirGold);
        s_told.clear();
        s_sounds.clear();
        m_chat.Stop();
        m_chat.Start();
        Receive(Trade(TRADE_MSG_SRV_COMPLETED));
        Frame(0);
        EXPECT_EQ(Window(), 0u);
        EXPECT_EQ(ChatPosts::Count(), c.lines);
        for (const ChatPosts::Post &post : ChatPosts::Posts())
            EXPECT_EQ(post.channel, (u32)GM_TRADE_CHAT_CHANNEL);
        EXPECT_EQ(s_told, std::vector<u32>{GM_TRADE_NOTIFY_ENDED});
        EXPECT_EQ(s_sounds, std::vector<std::u16string>{SoundName(GM_TRADE_SOUND_COMPLETED)});
        TradeCliReset();
    }
}

// The trade window in the game view, past the prompt: the partner's offer
// (two items and 250 gold) over the player's (an item and 120 gold),
// submitted on both sides, "BtnAccept" lit. The picture is the window's part
// of the screen.
TEST_F(TradeWindow, GoldenBothCartsInTheGameView) {
    char16_t forms[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(UI_FILE_FORMS, forms);
    FrameLoadForms(forms);
    MissionStateReset();
    MissionStateSetMap(7, MISSION_MAP_OUTPOST);
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    FrameSetRectEx(view, {0, 0}, {800, 600}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    // The session opens; the window is the game view's own row.
    Open(false);
    FrameDestroy(FrameGetChild(m_owner, WINDOW_CODE));
    GmTradeCreate create = {0, PARTNER};
    m_window = DialogOpen(view, DLG_TRADE, true, &create);
    ASSERT_NE(m_window, 0u);
    FrameSetRectEx(m_window, {170, 70}, {460, 460}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    DropFromBag(MINE[0]);
    ASSERT_EQ(Sent(), WireItem(TRADE_MSG_CLI_ADD_ITEM, MINE[0], 1));
    Result(TRADE_RESULT_ACCEPTED);
    FrameSendMessage(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE, (void *)120, nullptr);
    Click(GM_TRADE_CHILD_BTN_MODIFY);
    ASSERT_EQ(Sent(), WireGold(120));
    Result(TRADE_RESULT_ACCEPTED);
    PartnerOffers({THEIRS[0], THEIRS[1]}, 250);
    ASSERT_TRUE(Enabled(GM_TRADE_CHILD_BTN_ACCEPT));
    SettleUntil([&] { return Shown(GM_TRADE_CHILD_CART_PARTNER); });
    FrameUntilTexturesArrive();

    golden::Image screen;
    Frame(16, &screen);
    MathRect r;
    FrameGetFrameRect(&r, m_window);
    // Frame units to the screen's pixels (the interface is scaled).
    MathVec2 units;
    FrameGetScreenSize(&units);
    const float scale = (float)screen.width / units.x;
    const u32 x0 = (u32)(r.x0 * scale), x1 = (u32)(r.x1 * scale);
    const u32 top = screen.height - (u32)(r.y1 * scale), bottom = screen.height - (u32)(r.y0 * scale);
    golden::Image window;
    window.width = x1 - x0;
    window.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        window.argb.insert(window.argb.end(), screen.argb.begin() + (size_t)y * screen.width + x0,
                           screen.argb.begin() + (size_t)y * screen.width + x1);
    EXPECT_TRUE(golden::Match("trade_window_carts", window));
    m_window = 0;
    FrameDestroy(view);
    MissionStateReset();
}

} // namespace gmtrade_test
