// The edit skins: field art, the input-language indicator's images, the
// insets and parts the edit box answers, and the auto-complete pop-up that
// mirrors when it opens upwards.
#include "vx/ui/controls/uictledit.h"

#include "engine/controls/ctlautocomplete.h"
#include "engine/controls/ctledit.h"

#include <vector>
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictllist.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/uiart.h"
#include "engine/frame/framemodel.h"
#include "engine/text/text.h"

namespace ui_skin {
namespace {

// The edit skins are tested from the inside out: first the pure functions that pick field art and
// language images, then a real edit box, the auto-complete pop-up and the labelled edit. Real
// controls are questioned by message, with a zeroed struct that the skin fills in. For the
// labelled edit the traffic runs both ways, messages down from the wrapper to the edit and
// notifications up to the owner.
class UiCtlEdit : public UiSkinFixture {};

TEST_F(UiCtlEdit, FieldArtAndLanguageImages) {
    EXPECT_EQ(UiCtlEditFieldArt(true, false), 134717u);
    EXPECT_EQ(UiCtlEditFieldArt(true, true), 134716u) << "read-only never shows the focused art";
    EXPECT_EQ(UiCtlEditFieldArt(false, false), 134716u);
    // The two Chinese languages take their mode from the upper 16 bits of the state and add a base
    // of their own: mode 3 gives 3 + 4 = 7, mode 2 gives 2 + 15 = 17. Languages 0 and 5 lie
    // outside the known range and have no image, even with a state set.
    struct Case {
        u32 lang, state, image;
    } cases[] = {
        {0, 1, UICTLEDIT_NO_IMAGE},
        {5, 1, UICTLEDIT_NO_IMAGE},
        {1, 1, 1},             // Korean, a state: its language image
        {4, 0, 0},             // no state: image 0
        {2, 3u << 16, 3 + 4},  // traditional Chinese mode 3
        {3, 2u << 16, 2 + 15}, // simplified Chinese mode 2
    };
    for (const Case &c : cases)
        EXPECT_EQ(UiCtlEditImeImage(c.lang, c.state), c.image) << c.lang << " " << c.state;
    // A mode in the upper bits is a broken precondition for language 1 and must abort with a
    // message naming IME_LANG_CHT. The call runs in a child process, so the test itself goes on.
    EXPECT_DEATH(UiCtlEditImeImage(1, 1u << 16), "IME_LANG_CHT");
}

TEST_F(UiCtlEdit, EditBoxInsetsAndParts) {
    const FrameId edit = Create(0, 0, UiCtlEditProc, nullptr, {20, 20, 200, 24});
    Settle();
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
    CtlExpectRect(Insets(edit), {6, 3, 6, 3});
    EXPECT_NE(IFrameArtFind(UiArtName(134716)), nullptr);
    CtlEditChildProcs procs = {};
    FrameSendMessage(edit, CTL_EDIT_MSG_QUERY_CHILD_PROCS, nullptr, &procs);
    EXPECT_EQ(procs.candidate, UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scroll, UiCtlScrollProc);
    CtlEditCapsWarning caps = {};
    FrameSendMessage(edit, CTL_EDIT_MSG_QUERY_CAPS_WARNING, nullptr, &caps);
    EXPECT_EQ(caps.proc, UiCtlTipProc);
    // Must hold before the next line, because building a string from a null pointer is undefined.
    ASSERT_NE(caps.codedText, nullptr);
    // Wrapped in strings to compare the characters, not the addresses.
    EXPECT_EQ(std::u16string(caps.codedText), std::u16string(TextEncodeId(UICTLEDIT_TEXT_CAPS_LOCK)));
    // The unfocused art was checked above; the focused one is drawn only after this and another
    // Settle.
    FrameSetFocus(edit);
    Settle();
    EXPECT_NE(IFrameArtFind(UiArtName(134717)), nullptr) << "focused";
    FrameDestroy(edit);
}

TEST_F(UiCtlEdit, AutoCompletePopupMirrorsUpwards) {
    const FrameId edit = Create(0, 0, UiCtlEditAutoCompleteProc, nullptr, {20, 150, 200, 24});
    CtlEditAutoCompleteQueryList q = {};
    FrameSendMessage(edit, CTL_EDITAUTOCOMPLETE_MSG_QUERY_LIST, nullptr, &q);
    EXPECT_EQ(q.itemProc, UiCtlTextRowProc);
    EXPECT_EQ(q.listProc, UiCtlAutoCompleteViewProc);
    EXPECT_FLOAT_EQ(q.dx, 1);
    EXPECT_FLOAT_EQ(q.dw, -1);
    EXPECT_FLOAT_EQ(q.maxHeight, 100);
    // Pop-ups as children of the edit, below and above its centre.
    const FrameId below = Create(edit, 0, UiCtlAutoCompleteViewProc, nullptr, {0, -60, 200, 60}, 5);
    // The edit is 24 high, so its centre is at 12. This pop-up's centre is at 54, above it, and
    // the other's at -30, below it. That position alone decides which way the bottom and top
    // insets, 4 and 2, are swapped.
    const FrameId above = Create(edit, 0, UiCtlAutoCompleteViewProc, nullptr, {0, 24, 200, 60}, 6);
    Settle();
    CtlExpectRect(Insets(below), {4, 4, 4, 2});
    CtlExpectRect(Insets(above), {4, 2, 4, 4});
    FrameDestroy(edit);
}

std::vector<u32> g_editHeard;
// Records only control notifications, those from FRAME_NOTIFY_EX up, and passes everything on to
// the base procedure.
int LabelOwnerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        g_editHeard.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(UiCtlEdit, LabeledEditLaysOutAndForwards) {
    g_editHeard.clear();
    const FrameId owner = Create(0, 0, LabelOwnerProc, nullptr, {0, 0, (float)W, (float)H});
    // Held in a named string because the create struct keeps only a pointer to its characters,
    // which must stay valid through Create.
    const std::u16string coded = TextEncodeId(7);
    UiCtlLabeledEditCreate create = {0, coded.c_str()};
    const FrameId f = Create(owner, 0, UiCtlLabeledEditProc, &create, {20, 100, 300, 30});
    const FrameId label = FrameGetChild(f, UICTLLABELEDIT_CHILD_LABEL);
    const FrameId edit = FrameGetChild(f, UICTLLABELEDIT_CHILD_EDIT);
    ASSERT_NE(label, 0u);
    ASSERT_NE(edit, 0u);
    EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
    // The label's width depends on its text, so the text has to arrive before the layout is
    // settled and measured.
    Arrive(label, 0, u"Name");
    Settle();
    // The label at the left, the edit after it to the right edge.
    const MathRect l = CtlFrameRect(label), e = CtlFrameRect(edit), whole = CtlFrameRect(f);
    EXPECT_FLOAT_EQ(l.x0, whole.x0);
    EXPECT_GT(e.x0, l.x1);
    EXPECT_FLOAT_EQ(e.x1, whole.x1);
    // The size asked of the wrapper is the label's width alone; the edit adds nothing, as it
    // simply takes the room that is left.
    const MathVec2 size = UiCtlQuerySize(f);
    EXPECT_FLOAT_EQ(size.x, l.x1 - l.x0);
    // Edit messages reach the edit; its notifications reach the owner.
    FrameSendMessage(f, CTL_EDIT_MSG_SET_TEXT, (void *)u"Vane", nullptr);
    u32 length = 0;
    // Asks the inner edit directly, so the 4 characters of "Vane" show that the wrapper passed the
    // text on.
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    EXPECT_EQ(length, 4u);
    FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
    // Guards the back() below, which is undefined on an empty vector. Only the last entry is
    // compared, so earlier notifications do no harm.
    ASSERT_FALSE(g_editHeard.empty());
    EXPECT_EQ(g_editHeard.back(), (u32)CTL_EDIT_NOTIFY_ENTER);
    // Disabling the wrapper has to reach the edit inside it as well.
    FrameEnable(f, 0);
    EXPECT_FALSE(FrameIsEnabled(edit));
    FrameDestroy(owner);
}

} // namespace
} // namespace ui_skin
