// The window skin: insets, non-client elements and body art by class flags,
// the colour, closing with Escape under the preference, the placement
// broadcast, and the message box's skinned parts.
#include "vx/ui/controls/uictldlg.h"

#include <vector>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/framenc.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/controls/uictltip.h"

namespace ui_skin {
namespace {

// Each test builds a window from CtlDefDlgProc, subclasses it with UiCtlDlgProc and a set of class
// flags, then checks what the skin answers or does. The pure helpers UiCtlDlgHitTest and
// UiCtlDlgBodyArt are called without a window. Preferences are reset before and after each test,
// so a flag set by one does not reach the next, and key presses go through the event context like
// real input. Rectangles and points have y growing upwards, so the last inset is the top one.
class UiCtlDlg : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        PrefTestReset();
        PrefInitialize();
    }
    void TearDown() override {
        PrefTestReset();
        UiSkinFixture::TearDown();
    }
    // The flags travel with the subclass, not with the frame's creation. Tests that keep several
    // windows alive at once give each its own code; the others reuse 1.
    FrameId Window(u32 flags, const MathRect &r = {40, 40, 200, 140}, i32 code = 1) {
        const FrameId f = Create(0, 0, CtlDefDlgProc, nullptr, r, code);
        FrameSubclass(f, UiCtlDlgProc, flags);
        return f;
    }
    // Sends a full press, down then up, and runs a pass of zero time so that the caller can check
    // the outcome at once.
    void Key(u32 key) {
        EventKey ev = {key, 0, 0};
        IEventContextDispatch(m_context, EVENT_KEY_DOWN, sizeof(ev), &ev, false, true);
        IEventContextDispatch(m_context, EVENT_KEY_UP, sizeof(ev), &ev, false, true);
        Pass(0);
    }
};

// A title adds 20 to the top inset (10 to 30, or 3 to 23), while a close button alone adds 6 (10
// to 16). With both, the last case expects 23 and not 29, so the close button's share is dropped
// once there is a title.
TEST_F(UiCtlDlg, InsetsByClassFlags) {
    struct Case {
        u32 flags;
        MathRect insets;
    } cases[] = {
        {0, {14, 16, 14, 10}},
        {UICTLDLG_CLASS_TITLE, {14, 16, 14, 30}},
        {UICTLDLG_CLASS_RESIZE_A, {14, 16, 14, 30}}, // a resizable kind has a title
        {UICTLDLG_CLASS_CLOSE, {14, 16, 14, 16}},
        {UICTLDLG_CLASS_NO_INSETS, {9, 10, 9, 3}},
        {UICTLDLG_CLASS_NO_INSETS | UICTLDLG_CLASS_TITLE | UICTLDLG_CLASS_CLOSE, {9, 10, 9, 23}},
    };
    // Each window goes before the next is made, since all of them use the default code.
    for (const Case &c : cases) {
        const FrameId f = Window(c.flags);
        CtlExpectRect(Insets(f), c.insets);
        FrameDestroy(f);
    }
}

// In a window 100 high the title strip takes y 85 but not 79. At x 180 and y 90 a titled window
// with a close button answers FRAME_NC_CLOSE, not FRAME_NC_MOVE. The grip takes x 172 but not 171,
// and the two resize flags together give the corner element.
TEST_F(UiCtlDlg, HitTestAndBodyArt) {
    const MathVec2 size = {200, 100};
    struct Case {
        u32 flags;
        MathVec2 point;
        u32 element;
    } cases[] = {
        {UICTLDLG_CLASS_RESIZE_A, {190, 10}, FRAME_NC_RIGHT},
        {UICTLDLG_CLASS_RESIZE_B, {172, 23}, FRAME_NC_BOTTOM},
        {UICTLDLG_CLASS_RESIZE_A | UICTLDLG_CLASS_RESIZE_B, {199, 0}, FRAME_NC_BOTTOM_RIGHT},
        {UICTLDLG_CLASS_RESIZE_A, {171, 10}, 0}, // left of the grip
        {UICTLDLG_CLASS_TITLE | UICTLDLG_CLASS_CLOSE, {180, 90}, FRAME_NC_CLOSE},
        {UICTLDLG_CLASS_CLOSE, {180, 95}, FRAME_NC_CLOSE}, // untitled: 2 higher, 2 further in
        {UICTLDLG_CLASS_TITLE, {20, 85}, FRAME_NC_MOVE},
        {UICTLDLG_CLASS_TITLE, {20, 79}, 0},
        {0, {20, 95}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UiCtlDlgHitTest(c.flags, c.point, size), c.element)
            << c.flags << " at " << c.point.x << "," << c.point.y;
    // The top bit of the second argument swaps the titled art, 134712 for 158484. Each resize flag
    // has its own art and the pair has a third, so the flags must be looked at together, not one
    // after the other.
    EXPECT_EQ(UiCtlDlgBodyArt(UICTLDLG_CLASS_TITLE, 0), 134712u);
    EXPECT_EQ(UiCtlDlgBodyArt(UICTLDLG_CLASS_TITLE, 0x80000000), 158484u);
    EXPECT_EQ(UiCtlDlgBodyArt(UICTLDLG_CLASS_RESIZE_A, 0), 293020u);
    EXPECT_EQ(UiCtlDlgBodyArt(UICTLDLG_CLASS_RESIZE_B, 0), 293021u);
    EXPECT_EQ(UiCtlDlgBodyArt(UICTLDLG_CLASS_RESIZE_A | UICTLDLG_CLASS_RESIZE_B, 0), 134711u);
}

TEST_F(UiCtlDlg, SameColourTwiceRedrawsOnce) {
    const FrameId f = Window(UICTLDLG_CLASS_TITLE);
    // A new frame still has layers to draw; settling first makes the zero below a true starting
    // point.
    Settle();
    ::Frame *frame = IFrameFromId(f);
    EXPECT_EQ(frame->content.invalidLayers, 0u);
    // The colour itself is packed into the message pointer, so there is nothing to dereference.
    FrameSendMessage(f, UICTL_MSG_SET_COLOR, (void *)(unsigned_ptr)0xC0204060u, nullptr);
    EXPECT_NE(frame->content.invalidLayers, 0u);
    Settle();
    EXPECT_EQ(LayerModels(f, 0), 1u) << "the colour quad";
    // The Settle above cleared the first change. Without it the layers would still be invalid
    // here, whatever the second message did.
    FrameSendMessage(f, UICTL_MSG_SET_COLOR, (void *)(unsigned_ptr)0xC0204060u, nullptr);
    EXPECT_EQ(frame->content.invalidLayers, 0u);
    FrameDestroy(f);
}

// The preference changes while both windows are already open, so the skin has to follow it live
// and not just read it at creation.
TEST_F(UiCtlDlg, EscapeClosesUnlessThePreferenceForbidsIt) {
    const FrameId keep = Window(UICTLDLG_CLASS_CLOSE | UICTLDLG_CLASS_NO_ESCAPE, {10, 10, 100, 80}, 1);
    const FrameId win = Window(UICTLDLG_CLASS_CLOSE, {200, 10, 100, 80}, 2);
    PrefSetFlag(UICTLDLG_PREF_NO_ESCAPE_CLOSE, 1);
    Key(UICTLDLG_KEY_ESCAPE);
    EXPECT_TRUE(FrameIsValid(win)) << "the preference keeps every window open";
    PrefSetFlag(UICTLDLG_PREF_NO_ESCAPE_CLOSE, 0);
    Key(UICTLDLG_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(win)) << "turning it off registers Escape again";
    // With the other window gone, this press has only the refusing window left to close.
    Key(UICTLDLG_KEY_ESCAPE);
    EXPECT_TRUE(FrameIsValid(keep)) << "a window that refuses Escape";
    FrameDestroy(keep);
}

// Kept at file level because ListenerProc is a plain function with no access to the test's locals;
// the test clears it first.
std::vector<FrameId> g_placed;
// Subscribes itself on creation, so the listener has to exist before any window moves. The message
// carries a pointer to the moved window's id, which is copied out.
int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSubscribe(hdr.frameId, UI_MSG_DIALOG_PLACEMENT_CHANGED);
    if (hdr.msgId == UI_MSG_DIALOG_PLACEMENT_CHANGED)
        g_placed.push_back(*(const FrameId *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(UiCtlDlg, PlacementBroadcastUnlessFlagged) {
    g_placed.clear();
    const FrameId listener = Create(0, 0, ListenerProc, nullptr, {0, 0, 1, 1}, 9);
    const FrameId moved = Window(UICTLDLG_CLASS_TITLE, {10, 10, 100, 80}, 1);
    const FrameId quiet = Window(UICTLDLG_CLASS_TITLE | UICTLDLG_CLASS_NO_PLACEMENT, {200, 10, 100, 80}, 2);
    // Four messages go out, but only the two from the unflagged window may be broadcast: one for
    // the move, one for the size.
    for (FrameId f : {moved, quiet}) {
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOVE_END, nullptr, nullptr);
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_SIZE_END, nullptr, nullptr);
    }
    // Stops the test before the indexing below could run past a shorter list.
    ASSERT_EQ(g_placed.size(), 2u);
    EXPECT_EQ(g_placed[0], moved);
    EXPECT_EQ(g_placed[1], moved);
    FrameDestroy(listener);
    FrameDestroy(moved);
    FrameDestroy(quiet);
}

TEST_F(UiCtlDlg, MessageBoxPartsWearTheSkins) {
    DlgMsgCreate create = {nullptr};
    const FrameId box = Create(0, DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL, UiCtlMsgBoxProc, &create,
                               {100, 100, 240, 120});
    FrameSubclass(box, UiCtlDlgProc, UICTLDLG_CLASS_TITLE);
    Settle();
    for (i32 code : {DLG_MSG_CHILD_BTN_5, DLG_MSG_CHILD_BTN_2}) {
        const FrameId b = FrameGetChild(box, code);
        ASSERT_NE(b, 0u) << code;
        EXPECT_TRUE(FrameHasClass(b, UiCtlBtnProc)) << code;
    }
    const FrameId text = FrameGetChild(box, DLG_MSG_CHILD_TEXT);
    ASSERT_NE(text, 0u);
    EXPECT_TRUE(FrameHasClass(text, UiCtlViewProc));
    // Starts null, so a view that leaves the query unanswered fails the comparison.
    FrameProc scroll = nullptr;
    FrameSendMessage(text, CTL_VIEW_MSG_QUERY_SCROLL_PROC, nullptr, &scroll);
    EXPECT_EQ(scroll, UiCtlScrollProc);
    FrameDestroy(box);
}

} // namespace
} // namespace ui_skin
