// Skinned windows drawn headless over the asset pack's art and compared with
// reviewed pictures: a titled window holding a heading, a check box, an edit
// field, an opened drop list, tabbed pages, a slider, a list with its scroll
// bar and two buttons; and a message box.
#include <string>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctllistdraw.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/controls/uictllist.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/controls/uictltext.h"

namespace ui_skin {
namespace {

// Draws two skinned windows without a display and compares each finished frame with a stored
// picture of a given name. Controls that decode their text are given the same coded string,
// m_coded, and Arrive then hands each of them its readable text under the decode tag it waits on.
// A tag exists once its row, item or frame does, so text is delivered after creation, and Settle
// runs before Frame takes the picture. Preferences are reset on both sides of a test, so no
// setting carries over into the next picture.
class UiCtlGolden : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        PrefTestReset();
        PrefInitialize();
        m_coded = TextEncodeId(5);
    }
    void TearDown() override {
        PrefTestReset();
        UiSkinFixture::TearDown();
    }
    FrameId Button(FrameId parent, u32 styles, i32 code, const char16_t *text, const MathRect &r) {
        const FrameId b = Create(parent, styles, UiCtlBtnProc, nullptr, r, code);
        CtlBtnSetText(b, text);
        return b;
    }
    // Searches depth first in child order and returns the first match, the starting frame
    // included. A frame id of 0 comes straight back, so 0 also means that nothing in the subtree
    // has the class.
    static FrameId FindClass(FrameId f, FrameProc proc) {
        if (!f || FrameHasClass(f, proc))
            return f;
        for (FrameId c = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, c))
            if (FrameId found = FindClass(c, proc))
                return found;
        return 0;
    }
    std::u16string m_coded;
};

TEST_F(UiCtlGolden, WindowOfSkinnedControls) {
    // Rectangles are position then size. On the left the list covers 0 to 100, the slider 110 to
    // 142 and the edit field 150 to 176, so a control that grows runs into its neighbour in the
    // picture.
    const FrameId win = Create(0, 0, CtlDefDlgProc, nullptr, {20, 16, 440, 328});
    FrameSubclass(win, UiCtlDlgProc, UICTLDLG_CLASS_TITLE | UICTLDLG_CLASS_CLOSE);

    const FrameId heading = Create(win, 0, UiCtlHeadingProc, nullptr, {0, 246, 190, 30}, 1);
    CtlTextSetText(heading, u"Sound and music");
    const FrameId divider = Create(win, 0, UiCtlDividerProc, nullptr, {0, 240, 190, 8}, 2);
    (void)divider;
    const FrameId music = Button(win, CTLBTN_STYLE_CHECK, 3, u"Music", {0, 212, 120, 24});
    // Only Music gets the value 1, so the picture holds one box with it and one without.
    CtlSendValue71(music, 1);
    Button(win, CTLBTN_STYLE_CHECK, 4, u"Voices", {0, 186, 120, 24});

    const FrameId edit = Create(win, CTL_STYLE_FOCUSABLE, UiCtlEditProc, nullptr, {0, 150, 190, 26}, 5);
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_TEXT, (void *)u"Aldric Vane", nullptr);

    CtlSliderRange range = {0, 10};
    const FrameId slider = Create(win, 0, UiCtlSliderProc, &range, {0, 110, 190, 32}, 6);
    // 7 in the range 0 to 10 puts the thumb off both the ends and the middle, where a wrong scale
    // would show.
    FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)7, nullptr);

    const FrameId list = Create(win, 0, UiCtlListProc, nullptr, {0, 0, 190, 100}, 7);
    for (u32 row = 0; row < 12; ++row) {
        CtlListItem item = {};
        // The mask names the fields that count; the rest of the zeroed item is not offered to the
        // list.
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
        item.text = (char16_t *)m_coded.c_str();
        item.value = row;
        FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, &item, nullptr);
        // Row 0 gives the digits 1 and 0, row 11 gives 2 and 1, so the rows read District 10 to
        // District 21, all of the same length.
        const std::u16string text = u"District " + std::u16string(1, u'1' + row / 10) +
                                    std::u16string(1, u'0' + row % 10);
        // The list writes the new row's index into the item while adding it, so the tag can be
        // asked for only after the add message.
        Arrive(list, ICtlListGetDecodeTag(list, 0, item.index), text.c_str());
    }
    FrameSendMessage(list, CTL_LIST_MSG_SET_SELECTION, (void *)(unsigned_ptr)2, nullptr);

    const FrameId pages = Create(win, 0, UiCtlPageProc, nullptr, {210, 50, 200, 120}, 8);
    const char16_t *tabs[2] = {u"Video", u"Audio"};
    const char16_t *bodies[2] = {u"Screen settings", u"Speaker settings"};
    for (i32 page = 0; page < 2; ++page) {
        CtlPageItem item = {nullptr, 0, page, CtlTextProc, nullptr};
        const FrameId body = CtlPageAddPage(pages, item);
        CtlTextSetText(body, bodies[page]);
        // A page's tab button is the child numbered with the complement of the page code: -1 for
        // page 0 and -2 for page 1.
        CtlBtnSetText(FrameGetChild(pages, ~page), tabs[page]);
    }
    FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)0, nullptr);

    Button(win, (u32)UICTLBTN_STYLE_ART | CTLBTN_STYLE_DEFAULT, 9, u"Accept", {210, 0, 96, 32});
    Button(win, (u32)UICTLBTN_STYLE_ART | CTLBTN_STYLE_CANCEL, 10, u"Cancel", {316, 0, 96, 32});

    const FrameId drop = Create(win, 0, UiCtlDropListProc, nullptr, {210, 246, 200, 32}, 11);
    const char16_t *items[3] = {u"Windowed", u"Full screen", u"Borderless"};
    for (u32 i = 0; i < 3; ++i) {
        CtlDropListAddItem(drop, m_coded.c_str(), i);
        Arrive(drop, ICtlDropListGetDecodeTag(drop, i), items[i]);
    }
    CtlDropListSelect(drop, 1);
    Settle();
    CtlDropListOpen(drop);
    // The opened list decodes its rows again.
    const FrameId opened = FrameGetChild(drop, CTL_DROPLIST_CHILD_LIST);
    // The rows below are delivered to the opened list itself, a child of the drop list, so the
    // test stops here if it is not there.
    ASSERT_NE(opened, 0u);
    for (u32 i = 0; i < 3; ++i)
        Arrive(opened, ICtlListGetDecodeTag(opened, 0, i), items[i]);
    Settle();

    golden::Image picture;
    Frame(&picture);
    EXPECT_TRUE(golden::Match("skins_window", picture));
    FrameDestroy(win);
}

TEST_F(UiCtlGolden, MessageBox) {
    DlgMsgCreate create = {m_coded.c_str()};
    // The 10 by 10 rectangle is provisional; the box gets its real size from the measurement
    // further down.
    const FrameId box = Create(0, DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL, UiCtlMsgBoxProc, &create,
                               {0, 0, 10, 10});
    FrameSubclass(box, UiCtlDlgProc, UICTLDLG_CLASS_CLOSE);
    CtlBtnSetText(FrameGetChild(box, DLG_MSG_CHILD_BTN_5), u"Leave");
    CtlBtnSetText(FrameGetChild(box, DLG_MSG_CHILD_BTN_2), u"Stay");
    // The message is drawn by a multi-line text frame at or below the text child, and that frame
    // is the one waiting for the decoded string.
    const FrameId text = FindClass(FrameGetChild(box, DLG_MSG_CHILD_TEXT), CtlTextMlProc);
    ASSERT_NE(text, 0u);
    Arrive(text, 0, u"Leave the district and return to the outpost?");
    Settle();
    MathVec2 size = {0, 0};
    // Measured after the message has arrived, because the height depends on how the text wraps
    // within 280. The box is then centred: one 260 wide starts at (W - 260) / 2.
    FrameMeasure(&size, box, {280, (float)H});
    FrameSetRectEx(box, {((float)W - size.x) / 2, ((float)H - size.y) / 2}, size,
                   FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Settle();
    golden::Image picture;
    Frame(&picture);
    EXPECT_TRUE(golden::Match("skins_message", picture));
    FrameDestroy(box);
}

} // namespace
} // namespace ui_skin
