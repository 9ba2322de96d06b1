// The money controls as the player meets them: the gold display showing an
// amount as platinum and gold, following the character's gold and turning
// red while the player cannot afford a price, its coins that let the gold
// be dragged away; the gold and platinum edit taking typed amounts and
// spins within its limits, the limits that follow the character's and the
// storage's gold. The gold comes from the server through the in-memory game
// channel and the item client; keys, characters and clicks go through the
// frame system's own paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/ui/game/gmgold.h"
#include "vx/ui/game/gmgoldedit.h"

namespace gmgold_test {

constexpr u32 SCREEN_W = 480, SCREEN_H = 200;
constexpr u32 INV = 3;
constexpr u32 MSG_GOLD_ADD = 323, MSG_GOLD_TAKE = 338, MSG_STORAGE_ADD = 324, MSG_STORAGE_TAKE = 339;

struct Heard {
    u32 notifyId;
    unsigned_ptr param1;
    bool operator==(const Heard &o) const { return notifyId == o.notifyId && param1 == o.param1; }
};
std::vector<Heard> s_heard;
std::vector<FrameMsgDrag> s_dragEnds;

// The window that owns the control under test: it keeps what it is told.
int OwnerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // The frame system's own notifications (life, layout) are below 6.
        if (n.notifyId < GM_GOLD_EDIT_NOTIFY_VALUE)
            return 1;
        s_heard.push_back({n.notifyId, n.param1});
        if (n.childCode < 30 && n.notifyId == GM_GOLD_NOTIFY_DRAG_END && n.param1)
            s_dragEnds.push_back(*(const FrameMsgDrag *)n.param1);
        return 1;
    }
    return FrameDefProc(hdr, msg, out);
}

class Money : public ui_screen::ScreenFixture {
protected:
    Money() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ScreenFixture::SetUp();
        ItemCliReset();
        m_server.Open(false);
        GcGameDropTestReset();
        ASSERT_EQ(m_server.Receive(item_msg::InventoryCreate(INV)), 1u);
        m_owner = FrameCreate(0, 0, 1, OwnerProc, nullptr, u"Owner");
        FrameSetRectEx(m_owner, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        s_heard.clear();
        s_dragEnds.clear();
    }
    void TearDown() override {
        if (FrameIsDragging())
            FrameDragCancel();
        FrameDestroy(m_owner);
        ItemCliReset();
        m_server.Close();
        ScreenFixture::TearDown();
    }

    // The server's gold messages that bring the character's (or the
    // storage's) gold to `amount`.
    void SetGold(u32 amount, bool storage = false) {
        const u32 held = storage ? ItemCliGetGoldStorage() : ItemCliGetGold();
        if (amount == held)
            return;
        const u32 add = storage ? MSG_STORAGE_ADD : MSG_GOLD_ADD, take = storage ? MSG_STORAGE_TAKE : MSG_GOLD_TAKE;
        const u32 id = amount > held ? add : take;
        const u32 delta = amount > held ? amount - held : held - amount;
        ASSERT_EQ(m_server.Receive(item_msg::Ints(id, {2, 4}, {INV, delta})), 1u);
    }

    FrameId Display(u32 styles, u32 value = 0, float x = 8, float y = 8) {
        const FrameId display = FrameCreate(m_owner, styles, 10 + (i32)m_count++, GmGoldProc, nullptr, u"Gold");
        if (!(styles & (GM_GOLD_STYLE_CHARACTER | GM_GOLD_STYLE_STORAGE)))
            FrameSendMessage(display, GM_GOLD_MSG_SET_VALUE, (void *)(unsigned_ptr)value, nullptr);
        FrameSetRectEx(display, {x, y}, {220, 24}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return display;
    }
    FrameId Edit(u32 styles) {
        const FrameId edit = FrameCreate(m_owner, styles, 30 + (i32)m_count++, GmGoldEditProc, nullptr, u"Edit");
        FrameSetRectEx(edit, {8, 100}, {196, 24}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        return edit;
    }

    static std::u16string Decoded(FrameId text) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() ? std::u16string(decoded.m_data) : std::u16string();
    }
    static u32 Color(FrameId text) {
        u32 color = 0;
        FrameSendMessage(text, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
        return color;
    }
    static std::u16string Field(FrameId edit, i32 code) {
        char16_t text[16] = {};
        CtlEditGetText(FrameGetChild(edit, code), 16, text);
        return text;
    }
    static u32 Value(FrameId edit, u32 msgId = GM_GOLD_EDIT_MSG_GET_VALUE) {
        u32 value = 0xDEAD;
        FrameSendMessage(edit, msgId, nullptr, &value);
        return value;
    }
    static void Send(FrameId f, u32 msgId, u32 value) { FrameSendMessage(f, msgId, (void *)(unsigned_ptr)value, nullptr); }

    // The texts of a display once decoded.
    void Settle(FrameId display) {
        SettleUntil([&] { return !Decoded(FrameGetChild(display, GM_GOLD_CHILD_GOLD_TEXT)).empty(); });
    }

    // A point of a frame as a fraction of the screen: fx, fy of its width
    // and height from its lower left corner.
    static MathVec2 At(FrameId f, float fx = 0.5f, float fy = 0.5f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        return {(r.x0 + (r.x1 - r.x0) * fx) / SCREEN_W, (r.y0 + (r.y1 - r.y0) * fy) / SCREEN_H};
    }
    void Press(FrameId f, float fx = 0.5f, float fy = 0.5f) {
        Frame(0);
        const MathVec2 p = At(f, fx, fy);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, p.x, p.y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, p.x, p.y, 1);
    }
    void Release(float u, float v) {
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
        Frame(0);
    }
    void Click(FrameId f, float fx = 0.5f, float fy = 0.5f) {
        Press(f, fx, fy);
        const MathVec2 p = At(f, fx, fy);
        Release(p.x, p.y);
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
    // The player clicks into a field, selects its text and types over it.
    void TypeOver(FrameId edit, i32 field, const std::u16string &text) {
        Click(FrameGetChild(edit, field));
        ASSERT_EQ(FrameGetFocus(), FrameGetChild(edit, field));
        Key(CTL_EDIT_KEY_A, FRAME_MODIFIER_CTRL);
        if (text.empty())
            Key(CTL_EDIT_KEY_BACKSPACE);
        for (char16_t c : text)
            Key(c, 0, c);
    }
    static std::vector<Heard> TakeHeard() {
        std::vector<Heard> out;
        out.swap(s_heard);
        return out;
    }

    GameChannelDouble m_server;
    FrameId m_owner = 0;
    u32 m_count = 0;
};

// --- Gold display --------------------------------------------------------------------------

TEST_F(Money, AnAmountShowsAsPlatinumAndGold) {
    const struct {
        const char *name;
        u32 styles;
        u32 value;
        bool platinum;
        const char16_t *platinumText, *goldText;
    } cases[] = {
        {"999 gold alone", 0, 999, false, nullptr, u"999"},
        {"999 with the platinum always shown", GM_GOLD_STYLE_ALWAYS_PLATINUM, 999, true, u"0", u"999"},
        {"1000 is one platinum", 0, 1000, true, u"1", u"0"},
        {"1234", GM_GOLD_STYLE_LEFT, 1234, true, u"1", u"234"},
        {"gold only, grouped as the texts group numbers", GM_GOLD_STYLE_GOLD_ONLY, 123456, false, nullptr, u"123,456"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId display = Display(c.styles, c.value);
        Settle(display);
        const FrameId platinumText = FrameGetChild(display, GM_GOLD_CHILD_PLATINUM_TEXT);
        EXPECT_EQ(FrameIsShown(platinumText), c.platinum);
        EXPECT_EQ(FrameIsShown(FrameGetChild(display, GM_GOLD_CHILD_PLATINUM_ICON)), c.platinum);
        if (c.platinum)
            EXPECT_EQ(Decoded(platinumText), c.platinumText);
        EXPECT_EQ(Decoded(FrameGetChild(display, GM_GOLD_CHILD_GOLD_TEXT)), c.goldText);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(display, GM_GOLD_CHILD_GOLD_ICON)));
        EXPECT_EQ(FrameGetChild(display, GM_GOLD_CHILD_LABEL) != 0, (c.styles & GM_GOLD_STYLE_GOLD_ONLY) != 0);
        FrameDestroy(display);
    }
}

// The row keeps its order whichever edge it starts from: the platinum
// part, the gap, the gold part, each text before its coin.
TEST_F(Money, TheRowRunsFromPlatinumToGoldAtEitherEdge) {
    for (u32 styles : {0u, (u32)GM_GOLD_STYLE_LEFT}) {
        const FrameId display = Display(styles, 4321);
        Settle(display);
        MathRect parts[4];
        const i32 codes[4] = {GM_GOLD_CHILD_PLATINUM_TEXT, GM_GOLD_CHILD_PLATINUM_ICON, GM_GOLD_CHILD_GOLD_TEXT,
                              GM_GOLD_CHILD_GOLD_ICON};
        for (u32 i = 0; i < 4; ++i)
            FrameGetFrameRect(&parts[i], FrameGetChild(display, codes[i]));
        for (u32 i = 1; i < 4; ++i)
            EXPECT_GE(parts[i].x0 + 0.01f, parts[i - 1].x1) << i;
        EXPECT_NEAR(parts[2].x0 - parts[1].x1, 4.0f, 0.01f);
        MathRect whole;
        FrameGetFrameRect(&whole, display);
        if (styles & GM_GOLD_STYLE_LEFT)
            EXPECT_NEAR(parts[0].x0, whole.x0, 0.01f);
        else
            EXPECT_NEAR(parts[3].x1, whole.x1, 0.01f);
        FrameDestroy(display);
    }
}

TEST_F(Money, ThePlayersGoldFollowsTheServer) {
    SetGold(1234);
    const FrameId carried = Display(GM_GOLD_STYLE_CHARACTER);
    SetGold(777, true);
    const FrameId stored = Display(GM_GOLD_STYLE_STORAGE, 0, 8, 40);
    Settle(carried);
    EXPECT_EQ(Decoded(FrameGetChild(carried, GM_GOLD_CHILD_PLATINUM_TEXT)), u"1");
    EXPECT_EQ(Decoded(FrameGetChild(carried, GM_GOLD_CHILD_GOLD_TEXT)), u"234");
    EXPECT_EQ(Decoded(FrameGetChild(stored, GM_GOLD_CHILD_GOLD_TEXT)), u"777");
    SetGold(56);
    SetGold(2500, true);
    Settle(carried);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(carried, GM_GOLD_CHILD_PLATINUM_TEXT)));
    EXPECT_EQ(Decoded(FrameGetChild(carried, GM_GOLD_CHILD_GOLD_TEXT)), u"56");
    EXPECT_EQ(Decoded(FrameGetChild(stored, GM_GOLD_CHILD_PLATINUM_TEXT)), u"2");
    EXPECT_EQ(Decoded(FrameGetChild(stored, GM_GOLD_CHILD_GOLD_TEXT)), u"500");
}

// A price turns red as soon as the player's gold drops below it and back
// when it rises again; with the account style the storage's gold counts.
TEST_F(Money, APriceTurnsRedWhileThePlayerCannotAffordIt) {
    SetGold(600);
    SetGold(300, true);
    const FrameId price = Display(GM_GOLD_STYLE_AFFORD, 1500);
    const FrameId account = Display(GM_GOLD_STYLE_AFFORD_ACCOUNT, 800, 8, 40);
    auto colors = [&](FrameId display) {
        return std::vector<u32>{Color(FrameGetChild(display, GM_GOLD_CHILD_PLATINUM_TEXT)),
                                Color(FrameGetChild(display, GM_GOLD_CHILD_GOLD_TEXT))};
    };
    const std::vector<u32> red(2, GM_GOLD_COLOR_UNAFFORDABLE), plain(2, GM_GOLD_COLOR_AMOUNT);
    EXPECT_EQ(colors(price), red);
    EXPECT_EQ(colors(account), plain);
    SetGold(1500);
    EXPECT_EQ(colors(price), plain);
    SetGold(1499);
    EXPECT_EQ(colors(price), red);
    SetGold(400);
    EXPECT_EQ(colors(account), red) << "400 carried and 300 stored are below 800";
    SetGold(500, true);
    EXPECT_EQ(colors(account), plain);
    // A new price is judged at once.
    Send(price, GM_GOLD_MSG_SET_VALUE, 300);
    EXPECT_EQ(colors(price), plain);
}

// Gold is picked up from a coin only while there is gold of its kind; the
// owner hears when the drag ends.
TEST_F(Money, ACoinWithoutGoldStartsNoDrag) {
    const FrameId carried = Display(GM_GOLD_STYLE_CHARACTER);
    const FrameId stored = Display(GM_GOLD_STYLE_STORAGE, 0, 8, 60);
    const FrameId fixed = Display(GM_GOLD_STYLE_CHARACTER | GM_GOLD_STYLE_NO_DRAG, 0, 8, 120);
    SetGold(40, true);
    Press(FrameGetChild(carried, GM_GOLD_CHILD_GOLD_ICON));
    EXPECT_FALSE(FrameIsDragging()) << "no gold carried";
    Release(0.9f, 0.9f);
    SetGold(25);
    Press(FrameGetChild(fixed, GM_GOLD_CHILD_GOLD_ICON));
    EXPECT_FALSE(FrameIsDragging()) << "a coin that is no drag source";
    Release(0.9f, 0.9f);
    EXPECT_TRUE(s_dragEnds.empty());

    Press(FrameGetChild(carried, GM_GOLD_CHILD_GOLD_ICON));
    EXPECT_TRUE(FrameIsDragging());
    Release(0.9f, 0.9f);
    EXPECT_FALSE(FrameIsDragging());
    ASSERT_EQ(s_dragEnds.size(), 1u);
    EXPECT_EQ(s_dragEnds[0].kind, GM_GOLD_DRAG_CHARACTER);
    Press(FrameGetChild(stored, GM_GOLD_CHILD_GOLD_ICON));
    EXPECT_TRUE(FrameIsDragging());
    Release(0.9f, 0.9f);
    ASSERT_EQ(s_dragEnds.size(), 2u);
    EXPECT_EQ(s_dragEnds[1].kind, GM_GOLD_DRAG_STORAGE);
    // The storage emptied: its coin gives nothing any more.
    SetGold(0, true);
    Press(FrameGetChild(stored, GM_GOLD_CHILD_GOLD_ICON));
    EXPECT_FALSE(FrameIsDragging());
    Release(0.9f, 0.9f);
}

// --- Gold and platinum edit ----------------------------------------------------------------

TEST_F(Money, TypingReplacesThePartOfItsField) {
    const FrameId edit = Edit(0);
    Send(edit, GM_GOLD_EDIT_MSG_SET_MAX, 100000);
    Send(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 1500);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_PLATINUM), u"1");
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"500");
    EXPECT_TRUE(TakeHeard().empty()) << "messages do not notify";
    TypeOver(edit, GM_GOLD_EDIT_CHILD_PLATINUM, u"2");
    EXPECT_EQ(Value(edit), 2500u);
    TypeOver(edit, GM_GOLD_EDIT_CHILD_GOLD, u"7");
    EXPECT_EQ(Value(edit), 2007u);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{GM_GOLD_EDIT_NOTIFY_VALUE, 2500}, {GM_GOLD_EDIT_NOTIFY_VALUE, 2007}}));
    // An emptied field counts as 0.
    TypeOver(edit, GM_GOLD_EDIT_CHILD_PLATINUM, u"");
    EXPECT_EQ(Value(edit), 7u);
    // Enter gives the focus up.
    Key(CTL_EDIT_KEY_ENTER);
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(Money, ATypedAmountAboveTheLimitIsRefused) {
    const FrameId edit = Edit(0);
    Send(edit, GM_GOLD_EDIT_MSG_SET_MAX, 1800);
    Send(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 1500);
    TypeOver(edit, GM_GOLD_EDIT_CHILD_PLATINUM, u"2");
    EXPECT_EQ(Value(edit), 1500u);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_PLATINUM), u"1");
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"500");
    // Below the lower limit as well.
    Send(edit, GM_GOLD_EDIT_MSG_SET_MIN, 1200);
    TypeOver(edit, GM_GOLD_EDIT_CHILD_GOLD, u"100");
    EXPECT_EQ(Value(edit), 1500u);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"500");
    EXPECT_TRUE(TakeHeard().empty());
}

// The spins' arrows: up adds a step, down takes one; a step down below 0
// does nothing at all, a step up past the type's range gives the limit.
TEST_F(Money, TheSpinsStepWithinTheLimits) {
    const FrameId edit = Edit(0);
    Send(edit, GM_GOLD_EDIT_MSG_SET_MAX, 5000);
    Send(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 800);
    const FrameId platinum = FrameGetChild(edit, GM_GOLD_EDIT_CHILD_PLATINUM_SPIN);
    const FrameId gold = FrameGetChild(edit, GM_GOLD_EDIT_CHILD_GOLD_SPIN);
    const float UP = 0.85f, DOWN = 0.15f;
    Click(platinum, 0.5f, DOWN);
    EXPECT_EQ(Value(edit), 800u) << "platinum down at 800";
    Click(gold, 0.5f, UP);
    EXPECT_EQ(Value(edit), 801u);
    Click(platinum, 0.5f, UP);
    EXPECT_EQ(Value(edit), 1801u);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_PLATINUM), u"1");
    Click(gold, 0.5f, DOWN);
    EXPECT_EQ(Value(edit), 1800u);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"800");
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{GM_GOLD_EDIT_NOTIFY_VALUE, 801},
                                               {GM_GOLD_EDIT_NOTIFY_VALUE, 1801},
                                               {GM_GOLD_EDIT_NOTIFY_VALUE, 1800}}));
    Send(edit, GM_GOLD_EDIT_MSG_SET_MAX, 0xFFFFFFFF);
    Send(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 0xFFFFFFFF - 300);
    Click(platinum, 0.5f, UP);
    EXPECT_EQ(Value(edit), 0xFFFFFFFFu);
    Send(edit, GM_GOLD_EDIT_MSG_SET_MAX, 4000);
    Send(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 3500);
    Click(platinum, 0.5f, UP);
    EXPECT_EQ(Value(edit), 4000u) << "clamped to the limit";
}

// The upper limits of moving gold: what the storage still takes (at most
// 1,000,000 stored) and what the character may still carry (at most
// 100,000), each capped by the gold on the other side.
TEST_F(Money, DepositAndWithdrawLimitsFollowBothAmounts) {
    const FrameId deposit = Edit(GM_GOLD_EDIT_STYLE_DEPOSIT);
    const FrameId withdraw = Edit(GM_GOLD_EDIT_STYLE_WITHDRAW);
    const FrameId carried = Edit(GM_GOLD_EDIT_STYLE_CHARACTER);
    const struct {
        u32 carried, stored, deposit, withdraw;
    } cases[] = {
        {60000, 70000, 60000, 40000},   {100000, 5000, 100000, 0}, {99999, 5000, 99999, 1},
        {5000, 1000000, 0, 95000},      {5000, 999999, 1, 95000},  {0, 0, 0, 0},
        {100000, 1000000, 0, 0},        {20, 995000, 20, 99980},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.carried << " carried, " << c.stored << " stored");
        SetGold(c.carried);
        SetGold(c.stored, true);
        EXPECT_EQ(GmGoldGetMaxDeposit(), c.deposit);
        EXPECT_EQ(GmGoldGetMaxWithdraw(), c.withdraw);
        EXPECT_EQ(Value(deposit, GM_GOLD_EDIT_MSG_GET_MAX), c.deposit);
        EXPECT_EQ(Value(withdraw, GM_GOLD_EDIT_MSG_GET_MAX), c.withdraw);
        EXPECT_EQ(Value(carried, GM_GOLD_EDIT_MSG_GET_MAX), c.carried);
    }
}

// The character spends gold: the value follows the falling limit and the
// owner hears of both; a limit below the lower one is reported too. Once
// the edit stops following, the limit stays.
TEST_F(Money, TheValueFollowsTheCharactersGoldDown) {
    SetGold(5000);
    const FrameId edit = Edit(GM_GOLD_EDIT_STYLE_CHARACTER);
    Send(edit, GM_GOLD_EDIT_MSG_SET_VALUE, 4000);
    SetGold(3000);
    EXPECT_EQ(Value(edit), 3000u);
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_PLATINUM), u"3");
    EXPECT_EQ(Field(edit, GM_GOLD_EDIT_CHILD_GOLD), u"0");
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{GM_GOLD_EDIT_NOTIFY_VALUE, 3000}, {GM_GOLD_EDIT_NOTIFY_MAX, 3000}}));
    SetGold(8000);
    EXPECT_EQ(Value(edit), 3000u);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{GM_GOLD_EDIT_NOTIFY_MAX, 8000}}));
    Send(edit, GM_GOLD_EDIT_MSG_SET_MIN, 2500);
    SetGold(2000);
    EXPECT_EQ(Value(edit), 2500u) << "the lower limit wins";
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{GM_GOLD_EDIT_NOTIFY_VALUE, 2500},
                                               {GM_GOLD_EDIT_NOTIFY_MAX, 2000},
                                               {GM_GOLD_EDIT_NOTIFY_CROSSED, 0}}));
    Send(edit, GM_GOLD_EDIT_MSG_FOLLOW, 0);
    SetGold(9000);
    EXPECT_EQ(Value(edit, GM_GOLD_EDIT_MSG_GET_MAX), 2000u);
    EXPECT_TRUE(TakeHeard().empty());
}

// Gold messages the server garbles change nothing: more taken than held,
// more added than the count holds.
TEST_F(Money, ImpossibleGoldMessagesChangeNothing) {
    SetGold(100);
    const FrameId carried = Display(GM_GOLD_STYLE_CHARACTER);
    ASSERT_EQ(m_server.Receive(item_msg::Ints(MSG_GOLD_TAKE, {2, 4}, {INV, 101})), 1u);
    ASSERT_EQ(m_server.Receive(item_msg::Ints(MSG_GOLD_ADD, {2, 4}, {INV, 0xFFFFFFF0})), 1u);
    ASSERT_EQ(m_server.Receive(item_msg::Ints(MSG_STORAGE_TAKE, {2, 4}, {INV, 1})), 1u);
    EXPECT_EQ(ItemCliGetGold(), 100u);
    EXPECT_EQ(ItemCliGetGoldStorage(), 0u);
    EXPECT_EQ(GcGameDropGetCount(MSG_GOLD_TAKE), 1u);
    EXPECT_EQ(GcGameDropGetCount(MSG_GOLD_ADD), 1u);
    EXPECT_EQ(GcGameDropGetCount(MSG_STORAGE_TAKE), 1u);
    Settle(carried);
    EXPECT_EQ(Decoded(FrameGetChild(carried, GM_GOLD_CHILD_GOLD_TEXT)), u"100");
}

} // namespace gmgold_test
