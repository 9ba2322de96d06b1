// The split dialogs as the player meets them: the item split taking a
// typed, pasted or spun count of a stack that the server may shrink or move
// meanwhile, the gold split taking an amount within the character's gold;
// each answers its owner and closes. The items and the gold come from the
// server through the in-memory game channel; keys, characters, pastes and
// clicks go through the frame system's own paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/win32/osclipboard.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltext.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_messages.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmgold.h"
#include "vx/ui/game/gmgoldedit.h"
#include "vx/ui/game/gmsplit.h"

namespace gmsplit_test {

// The tests build one dialog at a time under an owner frame and drive it with server messages on
// one side and raised mouse, key and paste input on the other. The fixture first gives the client
// an inventory with two bags and a stack of 20, because the item split is created from that item's
// id. Whatever the dialog answers reaches OwnerProc, which files it in two static lists that SetUp
// empties, and the tests read those lists after the dialog has gone. The dialog is found by its
// child code under the owner, so a lookup that returns 0 is how a test sees that it closed.
constexpr u32 SCREEN_W = 480, SCREEN_H = 200;
constexpr u32 INV = 3;
// These ids go out as the first argument of item_msg::Ints, so they have to agree with the ids the
// client's handlers are registered for.
constexpr u32 MSG_GOLD_ADD = 323, MSG_GOLD_TAKE = 338, MSG_STORAGE_ADD = 324, MSG_STORAGE_TAKE = 339;
constexpr u32 MSG_QUANTITY = 316, MSG_MOVE = 334;
constexpr u32 PACK_BAG = 101, AUX_BAG = 102;
constexpr u32 STACK = 40, STACK_SIZE = 20;
// ItemSplit and GoldSplit create under this code, and Dialog and OwnerProc look for it, so one
// test can hold only one dialog at a time.
constexpr i32 DIALOG = 50;

struct Heard {
    u32 notifyId;
    unsigned_ptr param1;
    // Lets EXPECT_EQ compare a whole list of notifications, which checks their number and order as
    // well as their contents.
    bool operator==(const Heard &o) const { return notifyId == o.notifyId && param1 == o.param1; }
};
// These are static because OwnerProc is a free function without a fixture to write to. They
// outlive a test, so SetUp has to clear them.
std::vector<Heard> s_heard;
std::vector<GmItemSplitChosen> s_chosen;

// The window that owns the control under test: it keeps what it is told.
int OwnerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // The frame system's own notifications (life, layout) are below 6.
        if (n.notifyId < GM_GOLD_EDIT_NOTIFY_VALUE)
            return 1;
        s_heard.push_back({n.notifyId, n.param1});
        // Both splits answer with the same notification id. The item split passes a pointer to its
        // record and the gold split passes the amount itself, such as 75, so a value up to 0xFFFF
        // is taken as an amount and not followed. The record is copied here, while the message is
        // being handled, so that tests can read it once the dialog is closed.
        if (n.childCode == DIALOG && n.notifyId == GM_SPLIT_NOTIFY_CHOSEN && n.param1 > 0xFFFF)
            s_chosen.push_back(*(const GmItemSplitChosen *)n.param1);
        return 1;
    }
    return FrameDefProc(hdr, msg, out);
}

class Split : public ui_screen::ScreenFixture {
protected:
    Split() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ScreenFixture::SetUp();
        ItemCliReset();
        m_server.Open(false);
        GcGameDropTestReset();
        // The messages build on each other: the inventory, then its bags, then the item, and last
        // the item's place in a bag.
        ASSERT_EQ(m_server.Receive(item_msg::InventoryCreate(INV)), 1u);
        ASSERT_EQ(m_server.Receive(item_msg::BagAdd(INV, ITEM_BAG_CARRIED, 0, PACK_BAG, 4)), 1u);
        ASSERT_EQ(m_server.Receive(item_msg::BagAdd(INV, ITEM_BAG_CARRIED, 1, AUX_BAG, 4)), 1u);
        item_msg::Details d;
        // The quantity of 20 is the upper limit that the typed, spun and Max counts below are
        // measured against.
        d.quantity = STACK_SIZE;
        d.baseName = TextEncodeId(1);
        ASSERT_EQ(m_server.Receive(item_msg::ItemMsg(item_msg::Summary{STACK, 5000, 2, 0, 0, 0, 0, 0, 10}, d)), 1u);
        ASSERT_EQ(m_server.Receive(item_msg::Place(INV, STACK, PACK_BAG, 0)), 1u);
        m_owner = FrameCreate(0, 0, 1, OwnerProc, nullptr, u"Owner");
        FrameSetRectEx(m_owner, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // Cleared after the owner exists, so that nothing from its creation or from an earlier
        // test is counted.
        s_heard.clear();
        s_chosen.clear();
    }
    // Goes back through SetUp in reverse: the frames go first, while the item state and the
    // channel still exist, and the base fixture goes last. A drag still running is cancelled
    // before its frames are destroyed.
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
        // Without this an unchanged amount would be sent as a gold message of 0.
        if (amount == held)
            return;
        const u32 add = storage ? MSG_STORAGE_ADD : MSG_GOLD_ADD, take = storage ? MSG_STORAGE_TAKE : MSG_GOLD_TAKE;
        const u32 id = amount > held ? add : take;
        // The client takes changes and not totals, so the difference is sent with the id that
        // gives its direction. Going from 3000 to 1500 sends a take of 1500, and from there to 900
        // a take of 600. The smaller is subtracted from the larger because the values are unsigned
        // and would wrap.
        const u32 delta = amount > held ? amount - held : held - amount;
        ASSERT_EQ(m_server.Receive(item_msg::Ints(id, {2, 4}, {INV, delta})), 1u);
    }

    FrameId ItemSplit() {
        GmItemSplitCreate create = {STACK, TextEncodeId(806), TextEncodeId(807)};
        const FrameId split = FrameCreate(m_owner, 0, DIALOG, GmItemSplitProc, &create, u"GmItemSplit");
        FrameSubclass(split, UiCtlDlgProc, 0);
        FrameSetRectEx(split, {100, 40}, {280, 130}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // A frame of no duration lets the layout settle before a test asks for the rectangles of
        // the dialog's parts.
        Frame(0);
        return split;
    }
    FrameId GoldSplit(u32 styles = 0) {
        GmGoldSplitCreate create = {TextEncodeId(808), TextEncodeId(809)};
        const FrameId split = FrameCreate(m_owner, styles, DIALOG, GmGoldSplitProc, &create, u"GmGoldSplit");
        FrameSubclass(split, UiCtlDlgProc, 0);
        FrameSetRectEx(split, {100, 40}, {280, 130}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
        return split;
    }
    // Looked up anew on each call and never cached, so it turns to 0 as soon as the dialog has
    // closed.
    FrameId Dialog() const { return FrameGetChild(m_owner, DIALOG); }
    FrameId Part(i32 code) const { return FrameGetChild(Dialog(), code); }
    std::u16string CountText() const {
        char16_t text[16] = {};
        CtlEditGetText(Part(GM_ITEM_SPLIT_CHILD_VALUE), 16, text);
        return text;
    }
    bool OkEnabled(i32 code) const { return FrameIsEnabled(Part(code)); }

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
        // Starts from a value other than 0, so that a message nobody answers is not mistaken for
        // an amount of 0.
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
        // Mouse events take fractions of the screen, not pixels. The middle of a frame from x 100
        // to 200 and y 40 to 60 is (150, 50), which on the 480 by 200 screen gives (0.3125, 0.25).
        return {(r.x0 + (r.x1 - r.x0) * fx) / SCREEN_W, (r.y0 + (r.y1 - r.y0) * fy) / SCREEN_H};
    }
    void Press(FrameId f, float fx = 0.5f, float fy = 0.5f) {
        // The frame may have been created or moved since the last step, so the layout runs before
        // its rectangle is read.
        Frame(0);
        const MathVec2 p = At(f, fx, fy);
        // The pointer moves onto the frame before the button goes down, as it would under a
        // player's hand.
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, p.x, p.y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, p.x, p.y, 1);
    }
    // Takes a point and not a frame. The move carries the held button, then the button goes up
    // there, and the closing frame lets the results settle before the test looks.
    void Release(float u, float v) {
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
        Frame(0);
    }
    void Click(FrameId f, float fx = 0.5f, float fy = 0.5f) {
        Press(f, fx, fy);
        const MathVec2 p = At(f, fx, fy);
        // The release comes last and works on plain coordinates, so f is not used again after a
        // click that may have closed its dialog.
        Release(p.x, p.y);
    }
    // A key and the character it types.
    static void Key(u32 key, u32 modifiers = 0, char16_t typed = 0) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr down = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&down, &ev);
        // The key event alone brings no text, so a typed character needs its own event between
        // down and up. Shortcuts such as Ctrl+A leave it out.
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
        // Keys go to the focused frame, so typing without the focus would test the wrong field. A
        // failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_EQ(FrameGetFocus(), FrameGetChild(edit, field));
        Key(CTL_EDIT_KEY_A, FRAME_MODIFIER_CTRL);
        // With text to type, the first character replaces the selection. An empty text has no such
        // character, so the selection is deleted by key.
        if (text.empty())
            Key(CTL_EDIT_KEY_BACKSPACE);
        // The character serves as its own key code; the tests here pass only digits.
        for (char16_t c : text)
            Key(c, 0, c);
    }
    static std::vector<Heard> TakeHeard() {
        std::vector<Heard> out;
        // The swap empties the list, so a second call returns only what arrived after the first.
        out.swap(s_heard);
        return out;
    }

    GameChannelDouble m_server;
    FrameId m_owner = 0;
    u32 m_count = 0;
};

// --- Item split -----------------------------------------------------------------------

// Typed or pasted counts: a leading 0 reads octal (kept as the game reads
// it), a count above the stack keeps the count there was, an empty field
// shows nothing and leaves nothing to confirm.
TEST_F(Split, TypedCountsOfAStack) {
    const FrameId split = ItemSplit();
    EXPECT_EQ(CountText(), u"1");
    EXPECT_TRUE(OkEnabled(GM_ITEM_SPLIT_CHILD_OK));
    EXPECT_EQ(FrameGetFocus(), Part(GM_ITEM_SPLIT_CHILD_VALUE));
    const struct {
        const char *name;
        const char16_t *pasted;
        const char16_t *shown;
        bool ok;
    } cases[] = {
        {"decimal", u"12", u"12", true},
        {"octal", u"010", u"8", true},
        {"above the stack keeps the last count", u"25", u"8", true},
        {"the whole stack", u"20", u"20", true},
        {"emptied", u"", u"", false},
        {"a leading zero alone", u"0", u"", false},
    };
    // The cases share one dialog and depend on their order: 010 is read as 8, and the 25 after it
    // exceeds the stack of 20, so that 8 is what stays. The last case leaves the field empty and
    // focused, which the single keys after the loop rely on.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Click(Part(GM_ITEM_SPLIT_CHILD_VALUE));
        Key(CTL_EDIT_KEY_A, FRAME_MODIFIER_CTRL);
        if (*c.pasted) {
            OsClipboardSetText(c.pasted);
            Key(CTL_EDIT_KEY_V, FRAME_MODIFIER_CTRL);
        } else {
            Key(CTL_EDIT_KEY_BACKSPACE);
        }
        EXPECT_EQ(CountText(), c.shown);
        EXPECT_EQ(OkEnabled(GM_ITEM_SPLIT_CHILD_OK), c.ok);
    }
    // Typed key by key: 2, then 25 is above the stack and 2 stays.
    Key(u'2', 0, u'2');
    Key(u'5', 0, u'5');
    EXPECT_EQ(CountText(), u"2");
    Click(Part(GM_ITEM_SPLIT_CHILD_OK));
    EXPECT_EQ(Dialog(), 0u);
    // Exactly one answer, with the 2 that stayed after 25 was refused.
    ASSERT_EQ(s_chosen.size(), 1u);
    EXPECT_EQ(s_chosen[0].itemId, STACK);
    EXPECT_EQ(s_chosen[0].quantity, 2u);
    (void)split;
}

TEST_F(Split, TheSpinnerStaysBetweenOneAndTheStack) {
    ItemSplit();
    const FrameId spinner = Part(GM_ITEM_SPLIT_CHILD_SPINNER);
    // Heights are measured from the lower edge, so 0.85 falls in the upper part of the spinner and
    // 0.15 in the lower.
    const float UP = 0.85f, DOWN = 0.15f;
    Click(spinner, 0.5f, DOWN);
    EXPECT_EQ(CountText(), u"1");
    Click(spinner, 0.5f, UP);
    EXPECT_EQ(CountText(), u"2");
    Click(Part(GM_ITEM_SPLIT_CHILD_MAX));
    EXPECT_EQ(CountText(), u"20");
    // Max hands the focus back to the count, so the player can type on without another click.
    EXPECT_EQ(FrameGetFocus(), Part(GM_ITEM_SPLIT_CHILD_VALUE));
    Click(spinner, 0.5f, UP);
    EXPECT_EQ(CountText(), u"20");
    Click(spinner, 0.5f, DOWN);
    EXPECT_EQ(CountText(), u"19");
    Click(Part(GM_ITEM_SPLIT_CHILD_CANCEL));
    EXPECT_EQ(Dialog(), 0u);
    EXPECT_TRUE(s_chosen.empty());
}

// The stack shrinks while the dialog is open: the maximum follows and a
// count above it comes down; the stack moved to another bag closes it.
TEST_F(Split, TheStackShrinkingOrMovingIsFollowed) {
    ItemSplit();
    Click(Part(GM_ITEM_SPLIT_CHILD_MAX));
    EXPECT_EQ(CountText(), u"20");
    // The check follows without a frame in between, so the dialog has to react while the message
    // is being received.
    ASSERT_EQ(m_server.Receive(item_msg::Ints(MSG_QUANTITY, {4, 4}, {STACK, 12})), 1u);
    EXPECT_EQ(CountText(), u"12");
    ASSERT_EQ(m_server.Receive(item_msg::Ints(MSG_QUANTITY, {4, 4}, {STACK, 15})), 1u);
    EXPECT_EQ(CountText(), u"12") << "a growing stack leaves the count";
    // The count stayed at 12, so only Max shows that the limit itself rose to 15.
    Click(Part(GM_ITEM_SPLIT_CHILD_MAX));
    EXPECT_EQ(CountText(), u"15");
    // Moves the stack out of the bag it was in when the dialog opened; the dialog closes without
    // an answer.
    ASSERT_EQ(m_server.Receive(item_msg::Ints(MSG_MOVE, {2, 4, 2, 1}, {INV, STACK, AUX_BAG, 1})), 1u);
    EXPECT_EQ(Dialog(), 0u);
    EXPECT_TRUE(s_chosen.empty());
}

TEST_F(Split, TheMoveSplitKeepsItsPlace) {
    const FrameId split = ItemSplit();
    // Two different values, neither of them 0, show that both words come back and in the same
    // order.
    const u32 place[2] = {1, 3};
    FrameSendMessage(split, GM_ITEM_SPLIT_MSG_SET_SLOT, (void *)place, nullptr);
    u32 kept[2] = {};
    FrameSendMessage(split, GM_ITEM_SPLIT_MSG_GET_SLOT, nullptr, kept);
    EXPECT_EQ(kept[0], 1u);
    EXPECT_EQ(kept[1], 3u);
}

TEST_F(Split, CountsParseAsTheGameReadsThem) {
    // The prefix picks the base: 0x1f is 16 + 15 = 31 and 010 is 8. Reading stops at the first
    // character that does not fit, so 12ab gives 12 and 09 gives 0, since 9 is no octal digit. A
    // number too large for 32 bits gives the largest value instead of wrapping.
    const struct {
        const char16_t *text;
        u32 count;
    } cases[] = {{u"", 0},       {u"7", 7},       {u"010", 8},        {u"0x1f", 31},
                 {u"09", 0},     {u"12ab", 12},   {u"99999999999", 0xFFFFFFFF}};
    for (const auto &c : cases)
        EXPECT_EQ(GmItemSplitParseCount(c.text), c.count) << (const char *)std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).c_str();
}

// --- Gold split -----------------------------------------------------------------------

TEST_F(Split, AGoldSplitConfirmsTheAmountChosen) {
    SetGold(0);
    GoldSplit();
    EXPECT_FALSE(OkEnabled(GM_GOLD_SPLIT_CHILD_OK));
    Click(Part(GM_GOLD_SPLIT_CHILD_MAX));
    EXPECT_FALSE(OkEnabled(GM_GOLD_SPLIT_CHILD_OK)) << "nothing carried, nothing to confirm";
    SetGold(2500);
    Click(Part(GM_GOLD_SPLIT_CHILD_MAX));
    EXPECT_TRUE(OkEnabled(GM_GOLD_SPLIT_CHILD_OK));
    const FrameId edit = Part(GM_GOLD_SPLIT_CHILD_EDIT);
    EXPECT_EQ(Value(edit), 2500u);
    // The 2500 is shown as 2 platinum and 500 gold, one platinum being 1000, so clearing the
    // platinum field leaves 500.
    TypeOver(edit, GM_GOLD_EDIT_CHILD_PLATINUM, u"0");
    EXPECT_EQ(Value(edit), 500u);
    // With both fields at 0 the total is 0, and the button goes off again.
    TypeOver(edit, GM_GOLD_EDIT_CHILD_GOLD, u"0");
    EXPECT_FALSE(OkEnabled(GM_GOLD_SPLIT_CHILD_OK));
    TypeOver(edit, GM_GOLD_EDIT_CHILD_GOLD, u"75");
    // Drops what the edits above reported, so that the list after the click holds the answer
    // alone.
    TakeHeard();
    Click(Part(GM_GOLD_SPLIT_CHILD_OK));
    EXPECT_EQ(Dialog(), 0u);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{GM_SPLIT_NOTIFY_CHOSEN, 75}}));
}

// The gold split closes itself when its limits cross: the character's
// gold fell below the least amount it may ask for.
TEST_F(Split, AGoldSplitWhoseLimitsCrossClosesItself) {
    SetGold(3000);
    GoldSplit();
    // Raises the least amount to 1000. Gold of 1500 still leaves a range from 1000 to 1500, while
    // 900 puts the upper limit below the lower one.
    FrameSendMessage(Part(GM_GOLD_SPLIT_CHILD_EDIT), GM_GOLD_EDIT_MSG_SET_MIN, (void *)(unsigned_ptr)1000, nullptr);
    SetGold(1500);
    EXPECT_NE(Dialog(), 0u);
    SetGold(900);
    EXPECT_EQ(Dialog(), 0u);
    // Nothing was taken from the list earlier in this test, so this covers the whole run: the
    // owner heard of no choice.
    EXPECT_TRUE(TakeHeard().empty());
}

} // namespace gmsplit_test
