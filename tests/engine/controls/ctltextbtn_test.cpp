/*
 * Tests the clickable text button, the selectable text built for lists, and the natural-order
 * comparison that ranks such texts. The control tests send mouse and key messages straight to a
 * frame created under a logging parent. That parent turns each control notification into a line of
 * child code, notification id and parameter, so a test compares the whole sequence of reports at
 * once. The log is shared by the file and emptied in SetUp, and a test that examines a second
 * control clears it in between.
 */
#include "engine/controls/ctltextbtn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ctl_fixture.h"

namespace ctltextbtn_test {

namespace {

// Results are compared with exactly -1, 0 or 1, not just by sign. The 23-digit number doesn't fit
// in 64 bits and must still rank above 1. Letters go by character code, so 0xE9 comes after z
// (0x7A).
TEST(CtlTextSelectableCompare, NaturalOrder) {
    struct Case {
        const char16_t *a;
        const char16_t *b;
        int result;
    } cases[] = {
        {u"a2", u"a10", -1},
        {u"a10", u"a2", 1},
        {u"x2y", u"x10y", -1},
        {u"a10x", u"a9y", -1},   // the text after different numbers decides
        {u"a10b5", u"a9b7", 1},  // an earlier number decides once the text between is equal
        {u"08", u"8", 0},        // digit runs are decimal: a leading 0 is not octal
        {u"010", u"9", 1},
        {u"0x1F", u"0x20", 1},   // nor is 0x hexadecimal: 0, x, then 1F against 20
        {u"abc", u"abd", -1},
        {u"", u"", 0},
        {u"a", u"", 1},
        {u"file7", u"file7", 0},
        {u"99999999999999999999999", u"1", 1},
        {u"\u00e9", u"z", 1},
    };
    for (const Case &c : cases) {
        // The strings are narrowed to char just for the failure message; the comparison itself
        // works on the 16-bit text.
        EXPECT_EQ(CtlTextSelectableCompare(c.a, c.b), c.result)
            << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)) << " / "
            << std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b));
    }
}

std::vector<std::string> s_log;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // Notifications below FRAME_NOTIFY_EX are not the control's own and would add unexpected
        // lines to the log.
        if (n.notifyId < FRAME_NOTIFY_EX)
            return 0;
        // A plain click of child 2 becomes "2 notify 6 0". The last number is the notification's
        // parameter, which is 1 for a double click.
        s_log.push_back(std::to_string(n.childCode) + " notify " + std::to_string(n.notifyId) + " " +
                        std::to_string(n.param1));
    }
    return 0;
}

class CtlTextBtnTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        s_log.clear();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    }
    void Send(FrameId f, u32 msgId, void *msg) { IFrameSendMessage(IFrameFromId(f), msgId, msg, nullptr); }
    void Mouse(FrameId f, u32 msgId, u32 over, u32 doubleClick = 0, u32 buttons = 0) {
        // over tells the control whether the pointer is on it. The test states this itself instead
        // of having it worked out from the position, which stays at 1, 1.
        FrameMsgMouse mouse = {0, doubleClick, 1, 1, over, buttons, 0};
        Send(f, msgId, &mouse);
    }
    void Key(FrameId f, u32 msgId, u32 key, u32 repeat = 0) {
        FrameMsgKey k = {key, repeat, 0};
        Send(f, msgId, &k);
    }
    FrameId m_parent = 0;
};

TEST_F(CtlTextBtnTest, ClicksOnReleaseOverItOrOnPress) {
    FrameId btn = FrameCreate(m_parent, 0, 2, CtlTextBtnProc, nullptr, nullptr);
    // Released away: no click; dragged off and back on: still pressed.
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 1);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0);
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 0, 0, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 1, 0, 1);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 1);
    // Keys: Enter and Space click on release; a repeat and other keys do not.
    Key(btn, FRAME_MSG_KEY_DOWN, 20);
    Key(btn, FRAME_MSG_KEY_DOWN, 20, 1);
    Key(btn, FRAME_MSG_KEY_UP, 20);
    Key(btn, FRAME_MSG_KEY_DOWN, 22);
    Key(btn, FRAME_MSG_KEY_UP, 22);
    Key(btn, FRAME_MSG_KEY_UP, 21); // never pressed
    // Two reports from all of the above: one for the drag that came back before the release, one
    // for key 20. The repeated key press in between adds none.
    EXPECT_EQ(s_log, (std::vector<std::string>{"2 notify 6 0", "2 notify 6 0"}));

    s_log.clear();
    FrameId onPress = FrameCreate(m_parent, CTL_TEXTBTN_STYLE_ON_PRESS, 3, CtlTextBtnProc, nullptr, nullptr);
    Mouse(onPress, FRAME_MSG_MOUSE_DOWN, 1, 1);
    Mouse(onPress, FRAME_MSG_MOUSE_UP, 1);
    Key(onPress, FRAME_MSG_KEY_DOWN, 105);
    Key(onPress, FRAME_MSG_KEY_UP, 105);
    // Both reports come from the presses and the releases add nothing. The mouse press was sent as
    // a double click, hence the 1, while the key press reports 0.
    EXPECT_EQ(s_log, (std::vector<std::string>{"3 notify 6 1", "3 notify 6 0"}));
}

TEST_F(CtlTextBtnTest, LiteralTextAndColours) {
    FrameId btn = FrameCreate(m_parent, 0, 2, CtlTextBtnProc, nullptr, nullptr);
    // Filled beforehand to show that reading a button without text writes a terminator instead of
    // leaving the buffer as it was.
    char16_t buffer[8] = u"junk";
    CtlTextBtnGetText(btn, buffer, 8);
    EXPECT_EQ(std::u16string(buffer), u"");
    // Takes 11 of the 13 characters and keeps the tag as ordinary text. The 8-element buffer then
    // receives seven of them plus the terminator, "<b>Play", while the length message still
    // reports all 11.
    CtlTextBtnSetLiteralText(btn, u"<b>Player [x]", 11);
    CtlTextBtnGetText(btn, buffer, 8);
    EXPECT_EQ(std::u16string(buffer), u"<b>Play");
    u32 length = 0;
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, &length);
    EXPECT_EQ(length, 11u);
    u32 color = 0;
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF64BEEBu);
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF78D2FFu);
    // The colour itself is packed into the pointer argument; it isn't the address of a colour.
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, (void *)(unsigned_ptr)0xFF010203u, nullptr);
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF010203u);
    // The click message reports unless the button is held.
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    // Puts the button into the held state, in which the second click message must be ignored. The
    // single line in the log belongs to the first message.
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 1);
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_log, (std::vector<std::string>{"2 notify 6 0"}));
}

TEST_F(CtlTextBtnTest, SelectableTextState) {
    FrameId sel = FrameCreate(m_parent, CTL_TEXTSEL_STYLE_ON_RELEASE, 4, CtlTextSelectableProc, nullptr, nullptr);
    EXPECT_EQ(CtlQueryValue73(sel), 1u);
    EXPECT_EQ(CtlQueryValue74(sel), 0u);
    // A press asks for selection; with ON_RELEASE the release activates.
    Mouse(sel, FRAME_MSG_MOUSE_DOWN, 1);
    FrameSendMessage(sel, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr);
    EXPECT_EQ(CtlQueryValue74(sel), 1u);
    Mouse(sel, FRAME_MSG_MOUSE_DOWN, 1);
    Mouse(sel, FRAME_MSG_MOUSE_UP, 1);
    // Disabling or making it unselectable while selected reports the loss once each.
    FrameSendMessage(sel, CTL_TEXTSEL_MSG_SET_SELECTABLE, (void *)0, nullptr);
    FrameSendMessage(sel, CTL_TEXTSEL_MSG_SET_SELECTABLE, (void *)0, nullptr);
    EXPECT_EQ(s_log[0], "4 notify 7 0");
    // Just the notification id is compared here; its parameter is left open.
    EXPECT_EQ(s_log[1].substr(0, 10), "4 notify 8");
    EXPECT_EQ(s_log[2], "4 notify 6 0");
    // Bounds the whole sequence: apart from notifications 7, 8 and 6, in that order, no step may
    // report anything, including the repeated SET_SELECTABLE.
    EXPECT_EQ(s_log.size(), 3u);

    CtlTextSelectableSetNumber(sel, 7, 20);
    CtlTextSelectableNumber number = {};
    FrameSendMessage(sel, CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_EQ(number.number, 7);
    EXPECT_EQ(number.width, 20);

    FrameSendMessage(sel, CTL_TEXTSEL_MSG_SET_LITERAL_TEXT, (void *)u"item 10", nullptr);
    FrameId other = FrameCreate(m_parent, 0, 5, CtlTextSelectableProc, nullptr, nullptr);
    FrameSendMessage(other, CTL_TEXTSEL_MSG_SET_LITERAL_TEXT, (void *)u"item 9", nullptr);
    CArray<char16_t> text;
    CtlTextSelectableGetText(sel, &text);
    EXPECT_EQ(std::u16string(text.m_data), u"item 10");
    // The number 10 ranks after 9, although the character 1 comes before 9. Asking in both
    // directions also rules out a result that treats the two as equal.
    EXPECT_TRUE(CtlTextSelectableSortAfter(sel, other));
    EXPECT_FALSE(CtlTextSelectableSortAfter(other, sel));
}

} // namespace

} // namespace ctltextbtn_test
