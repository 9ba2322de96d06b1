// The message dialog: buttons by style, the choices it reports (and when it
// closes), its layout and measured size, the skin's procedures and the
// shared icon list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/eventcontext.h"
#include "engine/gr/grstage.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace {

// One entry per choice, written as notification id and param1: "8 1" is the check box being set.
std::vector<std::string> s_log;
// When set, ParentProc destroys the dialog from within the notification, while the dialog is still
// sending it.
bool s_destroyOnChoice = false;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // Lower ids are left out, so the log holds control notifications and nothing from the
        // frame system itself.
        if (n.notifyId >= CTL_NOTIFY_FIRST) {
            s_log.push_back(std::to_string(n.notifyId) + " " + std::to_string(n.param1));
            if (s_destroyOnChoice)
                FrameDestroy(n.childId);
        }
    }
    return 0;
}

// This and TextSkinProc forward everything and so behave like their base. What matters is that
// they are two different functions: FrameHasClass can then tell which one the dialog gave to which
// child.
int ButtonSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}
int TextSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// A game message box: a class over the dialog that answers its skin query.
int SkinnedDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Names DlgMsgProc as the class underneath. The forwarding at the end of this function depends
    // on that answer.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = DlgMsgProc;
        return 0;
    }
    // Fills in the button procedure first, then the text one. The result 1 marks the query as
    // answered, unlike the 0 returned for the base query.
    if (hdr.msgId == DLG_MSG_MSG_QUERY_SKIN) {
        *(DlgMsgSkin *)out = {ButtonSkinProc, TextSkinProc};
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Gives the tests a parent that logs choices, and decodes that stay pending until a test delivers
// the text itself.
class DlgMsg : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        s_log.clear();
        s_destroyOnChoice = false;
        // A string file that never comes: decodes wait for the test.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    // The coded string is local and dies on return, so the dialog can use the pointer in `create`
    // only while it is being created.
    FrameId Dialog(u32 styles, FrameProc proc = DlgMsgProc) {
        const std::u16string coded = TextEncodeId(5);
        DlgMsgCreate create = {coded.c_str()};
        return FrameCreate(m_parent, styles, 9, proc, &create, nullptr);
    }
    // Sends a full keystroke through the event context rather than to a button, so the default and
    // cancel styles decide who answers. A dialog that closes on the press is already gone when the
    // release is dispatched.
    void Key(u32 key) {
        EventKey ev = {key, 0, 0};
        IEventContextDispatch(m_context, EVENT_KEY_DOWN, sizeof(ev), &ev, false, true);
        IEventContextDispatch(m_context, EVENT_KEY_UP, sizeof(ev), &ev, false, true);
    }
    // The buttons and check box as "code:keys", keys D (default), C (cancel),
    // X (check box).
    static std::string Buttons(FrameId dialog) {
        std::string s;
        // Walks the child codes upwards and skips absent ones, so the string is in code order: a
        // cancel button 2 beside a default button 5 gives "2:C 5:D".
        for (i32 code = 2; code <= 6; ++code) {
            FrameId b = FrameGetChild(dialog, code);
            if (!b)
                continue;
            EXPECT_TRUE(FrameHasClass(b, CtlBtnProc));
            // The check box shares the button class but is not push-like, so the style checks
            // leave it out.
            if (code != DLG_MSG_CHILD_CHECK) {
                EXPECT_TRUE(FrameTestStyles(b, CTLBTN_STYLE_PUSHLIKE));
                EXPECT_EQ(FrameTestStyles(b, CTLBTN_STYLE_WIDTH_MASK), 0x200000u);
            }
            s += (s.empty() ? "" : " ") + std::to_string(code) + ":";
            s += FrameTestStyles(b, CTLBTN_STYLE_DEFAULT) ? "D" : "";
            s += FrameTestStyles(b, CTLBTN_STYLE_CANCEL) ? "C" : "";
            s += FrameTestStyles(b, CTLBTN_STYLE_CHECK) ? "X" : "";
        }
        return s;
    }
    // Returns the choices since the last call and empties the log, so one expectation does not see
    // the entries of another.
    std::vector<std::string> Take() {
        std::vector<std::string> log = s_log;
        s_log.clear();
        return log;
    }
    FrameId m_parent = 0;
};

using Log = std::vector<std::string>;

TEST_F(DlgMsg, ButtonsByStyle) {
    // The table shows the rules. A lone button is both default and cancel. FIRST and SECOND count
    // only as a pair; one alone falls back to button 2. ACCEPT wins over that pair. With three
    // buttons, the middle one, 4, has neither role.
    struct Case {
        u32 styles;
        const char *buttons;
    } cases[] = {
        {0, "2:DC"},
        {DLG_MSG_STYLE_BTN_FIRST, "2:DC"},
        {DLG_MSG_STYLE_BTN_SECOND | DLG_MSG_STYLE_BTN_CANCEL, "2:DC"},
        {DLG_MSG_STYLE_BTN_ACCEPT, "5:DC"},
        {DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL, "2:C 5:D"},
        {DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND,
         "2:C 5:D"},
        {DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND, "4:C 6:D"},
        {DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND | DLG_MSG_STYLE_BTN_CANCEL, "2:C 4: 6:D"},
        {DLG_MSG_STYLE_BTN_CHECK, "2:DC 3:X"},
    };
    for (const Case &c : cases) {
        FrameId dialog = Dialog(c.styles);
        EXPECT_EQ(Buttons(dialog), c.buttons) << std::hex << c.styles;
        EXPECT_TRUE(FrameTestStyles(dialog, FRAME_STYLE_MODAL) && FrameTestStyles(dialog, FRAME_STYLE_POPUP));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT), CtlViewProc));
        EXPECT_EQ(FrameGetChild(dialog, DLG_MSG_CHILD_ICON), 0u);
        // Frees child code 9 of the parent, and the modal state, before the next case makes its
        // dialog.
        FrameDestroy(dialog);
    }
}

TEST_F(DlgMsg, OneButtonAnswersEnterSpaceAndEscapeThenCloses) {
    // The only button is both default and cancel, so all four keys must end in the same choice.
    for (u32 key : {CTLBTN_KEY_ENTER, CTLBTN_KEY_KEYPAD_ENTER, CTLBTN_KEY_SPACE, CTLBTN_KEY_ESCAPE}) {
        FrameId dialog = Dialog(0);
        Key(key);
        // In the logs of this test file a child's notification id is its code plus 5: button 2
        // reports 7, the check box 3 reports 8, and button 6 reports 11.
        EXPECT_EQ(Take(), Log{"7 0"}) << "key " << key;
        EXPECT_FALSE(FrameIsValid(dialog));
    }
    // Kept open, the dialog reports every choice and stays.
    FrameId dialog = Dialog(DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND | DLG_MSG_STYLE_KEEP_OPEN);
    FrameSendMessage(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_6), CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_4), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Take(), (Log{"11 0", "9 0"}));
    EXPECT_TRUE(FrameIsValid(dialog));
    // A parent that destroys the dialog from the notification.
    s_destroyOnChoice = true;
    // This dialog is of the kind that stays open, so its end can only come from the parent. The
    // click must return cleanly although the dialog and its button were destroyed while it was
    // being handled.
    FrameSendMessage(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_6), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Take(), Log{"11 0"});
    EXPECT_FALSE(FrameIsValid(dialog));
    // The destroy flag is still set and this dialog also closes by itself, so both ways of ending
    // it meet in one click.
    dialog = Dialog(DLG_MSG_STYLE_BTN_ACCEPT);
    FrameSendMessage(FrameGetChild(dialog, DLG_MSG_CHILD_BTN_5), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Take(), Log{"10 0"});
    EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(DlgMsg, CheckBoxReportsWithoutClosing) {
    FrameId dialog = Dialog(DLG_MSG_STYLE_BTN_CHECK);
    FrameId check = FrameGetChild(dialog, DLG_MSG_CHILD_CHECK);
    // A click toggles the box, and the notification carries the new state: 1 after this click, 0
    // after the next.
    FrameSendMessage(check, CTLBTN_MSG_CLICK, nullptr, nullptr);
    u32 checked = 0;
    FrameSendMessage(dialog, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    FrameSendMessage(check, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Take(), (Log{"8 1", "8 0"}));
    EXPECT_TRUE(FrameIsValid(dialog));
    // The value itself travels in the message pointer; it is not the address of a variable.
    FrameSendMessage(dialog, DLG_MSG_MSG_SET_CHECKED, (void *)1, nullptr);
    EXPECT_EQ(CtlQueryValue72(check), 1u);
    EXPECT_EQ(Take(), Log{}) << "setting the box is no choice";

    FrameId plain = Dialog(0);
    // The death test runs its statement in a child process, so `plain` and `dialog` remain usable
    // afterwards. The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(FrameSendMessage(plain, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked),
                 "FrameTestStyles\\(frameId, DLG_MSG_STYLE_BTN_CHECK\\)");
    EXPECT_DEATH(FrameSendMessage(dialog, DLG_MSG_MSG_GET_CHECKED, nullptr, nullptr), "isChecked");
    // A caption for a child that does not exist does nothing.
    FrameSendMessage(plain, DLG_MSG_MSG_SET_CAPTION_6, (void *)u"x", nullptr);
}

TEST_F(DlgMsg, LinkInTheTextIsAChoice) {
    FrameId dialog = Dialog(0);
    // The text is a markup control inside a view, so the test goes through the view to reach the
    // control that receives the decode.
    FrameId page = CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT));
    ASSERT_TRUE(FrameHasClass(page, CtlTextMlProc));
    FrameSetRect(dialog, {0, 0}, {400, 200});
    FrameMsgTextReady ready = {0, u"Read <a=9>the rules</a> first."};
    IFrameSendMessage(IFrameFromId(page), FRAME_MSG_TEXT_READY, &ready, nullptr);
    // The link becomes a child frame only at layout, so this must run after the text arrives and
    // before the child is looked up.
    IFrameLayoutPass();
    FrameId link = FrameGetChild(page, CTLTEXT_ML_CODE_LINK);
    ASSERT_NE(link, 0u);
    FrameSendMessage(link, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    // The choice carries the link's id, 9, as its parameter, and closes the dialog just as a
    // button does.
    EXPECT_EQ(Take(), Log{"6 9"});
    EXPECT_FALSE(FrameIsValid(dialog));
}

TEST_F(DlgMsg, LayoutPlacesButtonsIconCheckBoxAndText) {
    FrameId dialog = Dialog(DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK |
                            DLG_MSG_STYLE_ICON_0);
    FrameSetRect(dialog, {100, 100}, {400, 200});
    IFrameLayoutPass();
    MathRect client;
    FrameGetClientRect(&client, dialog);
    // Shifts a child's rectangle so that the client area's lower left corner is 0,0. With y
    // pointing up, the bottom row starts at y 0 and the icon's top edge lies at h.
    auto rel = [&](i32 code) {
        MathRect r = CtlFrameRect(FrameGetChild(dialog, code));
        return MathRect{r.x0 - client.x0, r.y0 - client.y0, r.x1 - client.x0, r.y1 - client.y0};
    };
    const float w = client.x1 - client.x0;
    const float h = client.y1 - client.y0;
    MathVec2 button, check;
    FrameMeasure(&button, FrameGetChild(dialog, DLG_MSG_CHILD_BTN_5), {w, h});
    FrameMeasure(&check, FrameGetChild(dialog, DLG_MSG_CHILD_CHECK), {w, h});
    // Buttons are laid out at least 120 wide. The rectangles below assume exactly that width,
    // which holds only while the caption needs no more. With w = 400, button 2 spans 280 to 400
    // and button 5 spans 160 to 280.
    ASSERT_LE(button.x, 120.0f);
    // Buttons from the right along the bottom: 2 (cancel), then 5 (accept).
    CtlExpectRect(rel(DLG_MSG_CHILD_BTN_2), {w - 120, 0, w, button.y});
    CtlExpectRect(rel(DLG_MSG_CHILD_BTN_5), {w - 240, 0, w - 120, button.y});
    // The icon at the top left, 56 square.
    CtlExpectRect(rel(DLG_MSG_CHILD_ICON), {0, h - 56, 56, h});
    // The check box 10 above the buttons, right of the icon and its gap.
    CtlExpectRect(rel(DLG_MSG_CHILD_CHECK), {66, button.y + 10, 66 + check.x, button.y + 10 + check.y});
    // The text view takes what is left: 10 below the top, 16 above the check
    // box, 20 off the right beside an icon.
    CtlExpectRect(rel(DLG_MSG_CHILD_TEXT), {66, button.y + 10 + check.y + 16, w - 20, h - 10});
}

TEST_F(DlgMsg, MeasuresAtLeastItsMinimum) {
    struct Case {
        u32 styles;
        MathVec2 size;
    } cases[] = {
        {0, {330, 130}},
        {DLG_MSG_STYLE_WIDE | DLG_MSG_STYLE_ICON_1, {330, 130}},
        // Three buttons of at least 120 make a wider row.
        {DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND | DLG_MSG_STYLE_BTN_CANCEL, {360, 130}},
    };
    for (const Case &c : cases) {
        FrameId dialog = Dialog(c.styles);
        MathVec2 size;
        // Nothing is offered, so the result is the dialog's own minimum and not a share of the
        // available space.
        FrameMeasure(&size, dialog, {0, 0});
        EXPECT_FLOAT_EQ(size.x, c.size.x) << std::hex << c.styles;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << std::hex << c.styles;
        FrameDestroy(dialog);
    }
    // A long text widens the dialog up to its base width and grows it.
    FrameId dialog = Dialog(DLG_MSG_STYLE_ICON_0);
    FrameId page = CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT));
    std::u16string text;
    for (int i = 0; i < 60; ++i)
        text += u"many words ";
    // 60 times 11 characters make 660, far too many for one line at a width of 400, so the text
    // has to wrap and the height must grow.
    FrameMsgTextReady ready = {0, text.c_str()};
    IFrameSendMessage(IFrameFromId(page), FRAME_MSG_TEXT_READY, &ready, nullptr);
    MathVec2 size;
    FrameMeasure(&size, dialog, {0, 0});
    // Strictly more than the minimum width of 330, so the text did widen the dialog, but no more
    // than 400 however long the text is.
    EXPECT_GT(size.x, 330.0f);
    EXPECT_LE(size.x, 400.0f);
    EXPECT_GT(size.y, 130.0f);
}

TEST_F(DlgMsg, SkinProceduresAndSharedIcons) {
    // Three images are allocated, indices 0 to 2, before the dialog with the style ICON_2 is made.
    HFrameImageList icons = FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {32, 32}, 3);
    for (int i = 0; i < 3; ++i)
        FrameImageListAllocIndex(icons);
    DlgMsgSetImageList(icons);
    HandleRelease(icons); // the dialog module holds its own

    FrameId dialog = Dialog(DLG_MSG_STYLE_ICON_2 | DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND |
                                DLG_MSG_STYLE_BTN_CHECK,
                            SkinnedDlgProc);
    // The check box takes the button procedure as well; the skin has no separate one for it.
    for (i32 code : {DLG_MSG_CHILD_BTN_4, DLG_MSG_CHILD_BTN_6, DLG_MSG_CHILD_CHECK})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, code), ButtonSkinProc)) << code;
    EXPECT_TRUE(FrameHasClass(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT), TextSkinProc));
    // The icon asks for the list's image size.
    MathVec2 size;
    // 100 by 100 is on offer, so 32 by 32 can only come from the image list.
    FrameMeasure(&size, FrameGetChild(dialog, DLG_MSG_CHILD_ICON), {100, 100});
    EXPECT_EQ(size.x, 32.0f);
    EXPECT_EQ(size.y, 32.0f);
    // A null list is refused by an assertion; it is not a way to clear the icons.
    EXPECT_DEATH(DlgMsgSetImageList(nullptr), "imageList");
}

} // namespace
