// Hint panels, group headers, the hide-interface button, the fading panel
// and the animated selection ring.
#include "vx/ui/controls/uictlhint.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictlanimsel.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlhideui.h"

namespace ui_skin {
namespace {

// Notifications that reach the parent.
std::vector<std::pair<u32, unsigned_ptr>> s_notified;

// Keeps only ids from FRAME_NOTIFY_EX upward, each with its first parameter, so lower ids cannot
// upset the exact counts that the group header test checks. The message goes on to the base
// procedure whether or not it was recorded.
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId >= FRAME_NOTIFY_EX)
            s_notified.push_back({n.notifyId, n.param1});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Adds no behaviour, so a frame made with it shows only what is layered on top. Hint() subclasses
// it, and the fading test uses it for the frames the mouse moves to.
int Plain(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// The coded captions a button was given, newest last.
std::vector<std::u16string> s_captions;

// Has to be layered over an existing button with FrameSubclass. It copies the text into its own
// string and then passes the message on, so the button underneath still receives its caption. A
// null text is passed on but not recorded.
int CaptionRecorder(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == CTLBTN_MSG_SET_CODED_TEXT && msg)
        s_captions.push_back((const char16_t *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

class UiCtlHints : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        // The records are file-wide because frame procedures are plain functions without access to
        // the fixture. Clearing them here keeps one test's entries out of the next.
        s_notified.clear();
        s_captions.clear();
        m_parent = Create(0, 0, Parent, nullptr, {0, 0, W, H}, 90);
    }
    void TearDown() override {
        // The parent goes first, while the fixture that it was created under is still set up.
        FrameDestroy(m_parent);
        UiSkinFixture::TearDown();
    }
    // The hint procedure is layered over a plain frame and is not its creation procedure, so the
    // class flags travel as the third argument of FrameSubclass.
    FrameId Hint(u32 flags, const MathRect &r) {
        const FrameId f = Create(m_parent, 0, Plain, nullptr, r, 1);
        FrameSubclass(f, UiCtlHintProc, flags);
        return f;
    }
    // The key goes through the event context and not to a particular frame, so the hide button
    // reacts only while it has a handler registered there.
    void Key(u32 key) {
        EventKey ev = {key, 0, 0};
        IEventContextDispatch(m_context, EVENT_KEY_DOWN, sizeof(ev), &ev, false, true);
        Pass(0);
    }
    // Ticks and timers are separate clocks in these tests. The hide button's one-second wait runs
    // on IFrameAdvanceTimers, while its countdown runs on the ticks broadcast here, so advancing
    // one does not stand in for the other.
    void Tick(float seconds) {
        FrameMsgTick t = {seconds, seconds};
        IFrameBroadcast(FRAME_MSG_TICK, &t, nullptr);
    }
    // The name's mouse-down notification, as the frame system sends it.
    static void MouseDownOn(FrameId f, FrameMsgMouse *mouse) {
        // The notification goes to the parent of f. Passing the name frame therefore makes the
        // group header, not the name itself, handle the press.
        IFrameNotifyParent(IFrameFromId(f), FRAME_NOTIFY_MOUSE_DOWN, (unsigned_ptr)mouse, 0);
    }
    FrameId m_parent = 0;
};

TEST_F(UiCtlHints, LooksAndInsetsByClassFlags) {
    struct Case {
        u32 flags;
        // The third look shares close file 151820 with the warning look and differs from it by
        // list, 2 against 1. The plain look uses a close file of its own with list 0.
        u32 frameFile, closeFile, closeList;
        // The close flag changes y1 alone, the top inset, from 12 to 26. That equals the 10 units
        // above the close box plus its height of 16, so content starts below the box.
        MathRect insets;
    } cases[] = {
        {0, 151817, 151818, 0, {10, 12, 10, 12}},
        {UICTLHINT_CLASS_CLOSE, 151817, 151818, 0, {10, 12, 10, 26}},
        {UICTLHINT_CLASS_WARNING, 151819, 151820, 1, {10, 12, 10, 12}},
        {UICTLHINT_CLASS_THIRD | UICTLHINT_CLASS_CLOSE, 344369, 151820, 2, {10, 12, 10, 26}},
        // The warning look wins over the third.
        {UICTLHINT_CLASS_WARNING | UICTLHINT_CLASS_THIRD, 151819, 151820, 1, {10, 12, 10, 12}},
    };
    for (const Case &c : cases) {
        // The checks are the same lines for each case, so the flags are added to a failure message
        // to tell which case broke.
        SCOPED_TRACE(c.flags);
        const UiCtlHintArt art = UiCtlHintArtOf(c.flags);
        EXPECT_EQ(art.frameFile, c.frameFile);
        EXPECT_EQ(art.closeFile, c.closeFile);
        EXPECT_EQ(art.closeList, c.closeList);
        const FrameId f = Hint(c.flags, {20, 20, 200, 80});
        const MathRect r = Insets(f);
        EXPECT_EQ(r.x0, c.insets.x0);
        EXPECT_EQ(r.y0, c.insets.y0);
        EXPECT_EQ(r.x1, c.insets.x1);
        EXPECT_EQ(r.y1, c.insets.y1);
        FrameDestroy(f);
    }
}

TEST_F(UiCtlHints, CloseBoxAnswersItsSquareAndRedrawsOnHover) {
    const FrameId with = Hint(UICTLHINT_CLASS_CLOSE, {40, 40, 200, 100});
    const FrameId without = Hint(0, {40, 200, 200, 100});
    Settle();
    // The square: right edge 2 in, top edge 10 down, 16 wide.
    struct Case {
        // Points are relative to the hint, with y growing upward. For a 200 by 100 hint the square
        // spans x from 182 to 198 and y from 74 to 90. The first three points are its middle and
        // two opposite corners, and the others lie right of it, above it, left of it and far away.
        float x, y;
        bool close;
    } cases[] = {{200 - 2 - 8, 100 - 10 - 8, true}, {200 - 2 - 0.5f, 100 - 10 - 0.5f, true},
                 {200 - 2 - 15.5f, 100 - 10 - 15.5f, true}, {200 - 1.5f, 100 - 18, false},
                 {200 - 10, 100 - 5, false}, {200 - 19, 100 - 18, false}, {100, 50, false}};
    for (const Case &c : cases) {
        for (FrameId f : {with, without}) {
            // Starts at a value that cannot be FRAME_NC_CLOSE, which is used as a shift count
            // below, so a hint that gives no answer counts as a miss.
            int result = -1;
            FrameMsgHitTest t = {{c.x, c.y}, {200, 100}, &result};
            IFrameSendMessage(IFrameFromId(f), FRAME_MSG_HIT_TEST, &t, nullptr);
            // Comparing two booleans tests both directions at once: the square must answer on the
            // hint with the flag, and the same points must not answer on the hint without it.
            EXPECT_EQ(result == FRAME_NC_CLOSE, c.close && f == with) << c.x << "," << c.y;
        }
    }
    // Hovering the close box clears layer 2 for the lit image.
    EXPECT_GT(LayerModels(with, 2), 0u);
    EXPECT_EQ(LayerModels(without, 2), 0u);
    // Held by reference, so each check below reads the frame's current mask and not a copy taken
    // here. Bit 2 stands for layer 2 and is clear because Settle has already painted it.
    const u32 &invalid = IFrameFromId(with)->content.invalidLayers;
    EXPECT_EQ(invalid & (1u << 2), 0u);
    // Hovering a different non-client part must leave the layer alone. Without this step, a hint
    // that repainted on any hover would pass as well.
    FrameMsgNonClientHover other = {0, 1u << 1, 0, 1};
    IFrameSendMessage(IFrameFromId(with), FRAME_MSG_NONCLIENT_HOVER, &other, nullptr);
    EXPECT_EQ(invalid & (1u << 2), 0u);
    FrameMsgNonClientHover hover = {0, 1u << FRAME_NC_CLOSE, 0, FRAME_NC_CLOSE};
    IFrameSendMessage(IFrameFromId(with), FRAME_MSG_NONCLIENT_HOVER, &hover, nullptr);
    EXPECT_NE(invalid & (1u << 2), 0u);
    FrameDestroy(with);
    FrameDestroy(without);
}

TEST_F(UiCtlHints, GroupHeaderOpensNamesAndNotifies) {
    const std::u16string coded = TextEncodeId(777);
    const FrameId g = Create(m_parent, 0, UiCtlGroupHeaderProc, coded.c_str(), {10, 10, 200, 24});
    const FrameId toggle = FrameGetChild(g, UICTLGROUP_CHILD_TOGGLE);
    const FrameId name = FrameGetChild(g, UICTLGROUP_CHILD_NAME);
    // Everything below sends messages to these two children, so the test stops here if either is
    // absent.
    ASSERT_TRUE(toggle && name);
    EXPECT_TRUE(FrameHasClass(toggle, UiCtlBtnExpandProc));
    EXPECT_TRUE(FrameHasClass(name, CtlTextBtnProc));
    u32 color = 0;
    FrameSendMessage(name, CTL_TEXTBTN_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFFFFEAB8u);
    FrameSendMessage(name, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFFFFF5DFu);

    // 9 is neither open nor closed, so the check fails if the header leaves the output untouched.
    u32 open = 9;
    FrameSendMessage(g, UICTLGROUP_MSG_IS_OPEN, nullptr, &open);
    EXPECT_EQ(open, 0u);
    // The new state is the pointer value itself, not the address of a variable.
    FrameSendMessage(g, UICTLGROUP_MSG_SET_OPEN, (void *)1, nullptr);
    FrameSendMessage(g, UICTLGROUP_MSG_IS_OPEN, nullptr, &open);
    EXPECT_EQ(open, 1u);
    // Setting does not notify; only the name's text may have arrived.
    for (const auto &n : s_notified)
        EXPECT_EQ(n.first, UICTLGROUP_NOTIFY_NAME_READY);
    s_notified.clear();

    // A click of the toggle, and a left press on the name, toggle and tell
    // the parent 6 with the new state.
    FrameSendMessage(toggle, CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(s_notified.size(), 1u);
    // SET_OPEN left the header open, so this click closes it and the parameter is 0. The left
    // press further down opens it again and reports 1.
    EXPECT_EQ(s_notified[0], (std::pair<u32, unsigned_ptr>{UICTLGROUP_NOTIFY_OPEN, 0}));
    FrameMsgMouse right = {1, 0, 5, 5, 1, 0, 0};
    MouseDownOn(name, &right);
    // The first field of the mouse record is the button. A press with button 1 is ignored, so the
    // count stays at the toggle's single entry.
    EXPECT_EQ(s_notified.size(), 1u);
    FrameMsgMouse left = {0, 0, 5, 5, 1, 0, 0};
    MouseDownOn(name, &left);
    ASSERT_EQ(s_notified.size(), 2u);
    EXPECT_EQ(s_notified[1], (std::pair<u32, unsigned_ptr>{UICTLGROUP_NOTIFY_OPEN, 1}));

    // The name: set, decoded, read back; its text-ready reaches the parent as 7.
    const std::u16string other = TextEncodeId(778);
    FrameSendMessage(g, UICTLGROUP_MSG_SET_NAME, (void *)other.c_str(), nullptr);
    // The same text is delivered under each tag from 0 to 3, so the check does not depend on which
    // tag the current request uses.
    for (u32 tag = 0; tag < 4; ++tag)
        Arrive(name, tag, u"Allies");
    CArray<char16_t> decoded;
    FrameSendMessage(g, UICTLGROUP_MSG_GET_NAME, nullptr, &decoded);
    EXPECT_EQ(std::u16string(decoded.m_data), u"Allies");
    bool ready = false;
    // Two open notifications are already in the list, so the loop searches for the id and does not
    // rely on its position.
    for (const auto &n : s_notified)
        ready |= n.first == UICTLGROUP_NOTIFY_NAME_READY;
    EXPECT_TRUE(ready);
    // A death test runs its statement in a child process, so the header is still alive here
    // afterwards and is destroyed normally. The pattern is the name of the output or input that
    // must not be null.
    EXPECT_DEATH(FrameSendMessage(g, UICTLGROUP_MSG_IS_OPEN, nullptr, nullptr), "isOpen");
    EXPECT_DEATH(FrameSendMessage(g, UICTLGROUP_MSG_GET_NAME, nullptr, nullptr), "decodedName");
    EXPECT_DEATH(FrameSendMessage(g, UICTLGROUP_MSG_SET_NAME, nullptr, nullptr), "codedName");
    FrameDestroy(g);

    // Fixed: no toggle shown, the name disabled; no mouse for the name.
    const FrameId fixed =
        Create(m_parent, UICTLGROUP_STYLE_FIXED | UICTLGROUP_STYLE_NO_MOUSE, UiCtlGroupHeaderProc, coded.c_str(),
               {10, 40, 200, 24});
    EXPECT_FALSE(FrameIsShown(FrameGetChild(fixed, UICTLGROUP_CHILD_TOGGLE)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(fixed, UICTLGROUP_CHILD_NAME)));
    // Called with two zeros it serves as a read: the returned flags must be 0, which means the
    // name takes no mouse input.
    EXPECT_EQ(FrameSetMouseFlags(FrameGetChild(fixed, UICTLGROUP_CHILD_NAME), 0, 0), 0u);
    FrameDestroy(fixed);
}

// Follows one button through its states: checked and waiting one second, counting down ten
// seconds, input hidden, and back to waiting after input. The steps depend on each other, so a
// changed time step shifts all the later checks.
TEST_F(UiCtlHints, HideInterfaceCountsDownHidesAndComesBackOnInput) {
    const FrameId b = Create(m_parent, 0, UiCtlHideUiProc, nullptr, {10, 10, 160, 30});
    // Layered on after creation, so a caption set while the button was being created is not in the
    // record.
    FrameSubclass(b, CaptionRecorder, 0);
    EXPECT_TRUE(FrameTestStyles(b, CTLBTN_STYLE_CHECK));
    // The cursor count is compared with this starting value, so the test does not depend on what
    // the count was before.
    const i32 shown = IFrameCursorGetShowCount();
    FrameSendMessage(b, CTLBTN_MSG_CLICK, nullptr, nullptr); // checked
    EXPECT_FALSE(IUiCtlHideUiIsCounting());
    IFrameAdvanceTimers(0.5f);
    EXPECT_FALSE(IUiCtlHideUiIsCounting());
    IFrameAdvanceTimers(0.6f); // one second without input
    ASSERT_TRUE(IUiCtlHideUiIsCounting());
    // The value is negative while counting and rises toward zero, so -10 means ten seconds remain.
    EXPECT_EQ(IUiCtlHideUiGetSeconds(), -10);
    ASSERT_FALSE(s_captions.empty());
    // Only the length is compared: the countdown caption must hold more coded text than the plain
    // one, whatever the addition looks like.
    EXPECT_GT(s_captions.back().size(), std::u16string(TextEncodeId(UICTLHIDEUI_TEXT_CAPTION)).size());
    const size_t before = s_captions.size();
    Tick(0.5f);
    EXPECT_EQ(s_captions.size(), before); // same whole second
    Tick(0.6f);
    // With 1.1 seconds gone, -10 + 1.1 = -8.9, which reads as -9 when rounded down. The whole
    // second has changed, so exactly one new caption is sent.
    EXPECT_EQ(s_captions.size(), before + 1);
    EXPECT_EQ(IUiCtlHideUiGetSeconds(), -9);
    // Nine more seconds bring the countdown to 10.1 seconds, just past its end.
    for (int i = 0; i < 9; ++i)
        Tick(1.0f);
    EXPECT_FALSE(IUiCtlHideUiIsCounting());
    EXPECT_FALSE(FrameIsInputEnabled());
    // Hiding lowers the cursor count by exactly one. The key press below must raise it by exactly
    // one again, or the cursor would end up hidden or shown once too often.
    EXPECT_EQ(IFrameCursorGetShowCount(), shown - 1);
    EXPECT_EQ(s_captions.back(), std::u16string(TextEncodeId(UICTLHIDEUI_TEXT_CAPTION)));

    // A key brings mouse and cursor back and waits one second again.
    Key('A');
    EXPECT_TRUE(FrameIsInputEnabled());
    EXPECT_EQ(IFrameCursorGetShowCount(), shown);
    IFrameAdvanceTimers(1.1f);
    EXPECT_TRUE(IUiCtlHideUiIsCounting());
    // Mouse movement during the countdown ends it and restarts the wait.
    EventMouse move = {0, 0, 0.5f, 0.5f, 0, 0};
    // No pass is run after this dispatch, so the countdown has to end inside the event handler
    // itself.
    IEventContextDispatch(m_context, EVENT_MOUSE_MOVE, sizeof(move), &move, false, true);
    EXPECT_FALSE(IUiCtlHideUiIsCounting());
    EXPECT_EQ(s_captions.back(), std::u16string(TextEncodeId(UICTLHIDEUI_TEXT_CAPTION)));
    IFrameAdvanceTimers(1.1f);
    EXPECT_TRUE(IUiCtlHideUiIsCounting());

    // Unchecking during the countdown stops it; input is then left alone.
    FrameSendMessage(b, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(IUiCtlHideUiIsCounting());
    EXPECT_EQ(s_captions.back(), std::u16string(TextEncodeId(UICTLHIDEUI_TEXT_CAPTION)));
    // Two seconds of timers and twelve of ticks outlast both the one-second wait and the
    // ten-second countdown, so either one left running would have hidden the input by now.
    IFrameAdvanceTimers(2.0f);
    for (int i = 0; i < 12; ++i)
        Tick(1.0f);
    EXPECT_TRUE(FrameIsInputEnabled());
    EXPECT_EQ(IFrameCursorGetShowCount(), shown);
    const size_t captions = s_captions.size();
    Key('B');
    EXPECT_EQ(s_captions.size(), captions); // the handlers are gone
    FrameDestroy(b);
}

// Activates the button by message instead of a click, lets it hide the input and destroys it in
// that state. Without the restore on destruction, the input would stay disabled with no button
// left to bring it back.
TEST_F(UiCtlHints, HiddenInputComesBackWhenTheButtonGoes) {
    const FrameId b = Create(m_parent, 0, UiCtlHideUiProc, nullptr, {10, 10, 160, 30});
    const i32 shown = IFrameCursorGetShowCount();
    FrameSendMessage(b, UICTLHIDEUI_MSG_SET_ACTIVE, (void *)1, nullptr);
    IFrameAdvanceTimers(1.0f);
    for (int i = 0; i < 11; ++i)
        Tick(1.0f);
    EXPECT_FALSE(FrameIsInputEnabled());
    FrameDestroy(b);
    EXPECT_TRUE(FrameIsInputEnabled());
    EXPECT_EQ(IFrameCursorGetShowCount(), shown);
    // Id 0 means that no hide button exists, so the remembered instance must be reset along with
    // the frame.
    EXPECT_EQ(IUiCtlHideUiGetInstance(), 0u);
}

TEST_F(UiCtlHints, ASecondHideButtonDestroysTheFirst) {
    const FrameId first = Create(m_parent, 0, UiCtlHideUiProc, nullptr, {10, 10, 160, 30}, 1);
    EXPECT_EQ(IUiCtlHideUiGetInstance(), first);
    // The first button is made active so that it has a wait in progress when the second one
    // replaces it.
    FrameSendMessage(first, UICTLHIDEUI_MSG_SET_ACTIVE, (void *)1, nullptr);
    const FrameId second = Create(m_parent, 0, UiCtlHideUiProc, nullptr, {10, 50, 160, 30}, 2);
    EXPECT_FALSE(FrameIdIsValid(first));
    EXPECT_EQ(IUiCtlHideUiGetInstance(), second);
    // The first one's input handler went with it.
    Key('C');
    // 1.5 seconds exceed the one-second wait. The second button was never activated, so a
    // countdown starting here could come only from something the first one left behind.
    IFrameAdvanceTimers(1.5f);
    EXPECT_FALSE(IUiCtlHideUiIsCounting());
    FrameDestroy(second);
}

TEST_F(UiCtlHints, FadingPanelTurnsOpaqueUnderTheMouse) {
    const FrameId panel = Create(m_parent, 0, UiCtlFadePanelProc, nullptr, {100, 100, 200, 100});
    const FrameId inside = Create(panel, 0, Plain, nullptr, {20, 20, 60, 40}, 1);
    const FrameId outside = Create(m_parent, 0, Plain, nullptr, {10, 10, 40, 40}, 3);
    Settle();
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    const FrameContent &content = IFrameFromId(panel)->content;
    MoveTo(inside);
    Frame();
    // The fade's parameters are checked instead of an opacity partway through, so the result does
    // not depend on how much time one frame takes.
    EXPECT_FLOAT_EQ(content.fadeSource, 0.7f);
    EXPECT_FLOAT_EQ(content.fadeTarget, 1.0f);
    EXPECT_FLOAT_EQ(content.fadeSeconds, 0.2f);
    // Moving from the child to the panel itself is not leaving it, so no fade back may start.
    MoveTo(panel);
    Frame();
    EXPECT_FLOAT_EQ(content.fadeTarget, 1.0f); // still inside
    MoveTo(outside);
    Frame();
    EXPECT_FLOAT_EQ(content.fadeSource, 1.0f);
    EXPECT_FLOAT_EQ(content.fadeTarget, 0.7f);
    FrameDestroy(panel);
    FrameDestroy(outside);
}

TEST_F(UiCtlHints, SelectionRingRunsAndStaysInOneTextureLength) {
    struct Case {
        // The result is offset + speed * elapsed, wrapped into one texture length. For example 0.9
        // + 0.5 * 0.4 = 1.1 wraps to 0.1, and 0.25 + 0.2 * 5 = 1.25 wraps to 0.25. A huge elapsed
        // time must still wrap, and a NaN one must give 0.
        float offset, speed, elapsed, expected;
    } cases[] = {
        {0, 0.5f, 1.0f / 60, 0.5f / 60}, {0.9f, 0.5f, 0.4f, 0.1f}, {0.25f, 0.2f, 5.0f, 0.25f},
        {0.5f, 0.5f, 1e7f, std::fmod(0.5f + 0.5f * 1e7f, 1.0f)}, {0.1f, 0.5f, NAN, 0.0f},
    };
    for (const Case &c : cases) {
        const float next = UiCtlAnimSelectionAdvance(c.offset, c.speed, c.elapsed);
        EXPECT_NEAR(next, c.expected, 1e-5f) << c.offset << " " << c.elapsed;
        // The tolerance above would accept a value just below 0 or exactly 1, so the half-open
        // range is checked separately.
        EXPECT_GE(next, 0.0f);
        EXPECT_LT(next, 1.0f);
    }
    // The ring of the unit square and its quads.
    FrameModelVertex v[UICTLANIMSEL_VERTICES];
    const float t = UICTLANIMSEL_THICKNESS;
    UiCtlAnimSelectionBuildRing(t, 0.5f, 1.0f, v);
    // Each row is x, y, u, v. The first five are the outer corners and the last five the same
    // corners moved in by t. The starting corner appears twice, with u 0 and u 1, because one
    // vertex cannot carry both ends of the texture.
    const float expected[UICTLANIMSEL_VERTICES][4] = {
        {0, 1, 0, 0.5f},         {1, 1, 0.25f, 0.5f},         {1, 0, 0.5f, 0.5f},     {0, 0, 0.75f, 0.5f},
        {0, 1, 1, 0.5f},         {t, 1 - t, 0, 1},            {1 - t, 1 - t, 0.25f, 1}, {1 - t, t, 0.5f, 1},
        {t, t, 0.75f, 1},        {t, 1 - t, 1, 1},
    };
    for (u32 i = 0; i < UICTLANIMSEL_VERTICES; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
    }
    // Each side is two triangles joining outer corners i and i + 1 to inner corners i + 5 and i +
    // 6. The closing side uses 4 and 9, not 0 and 5, so that u runs from 0.75 to 1 instead of back
    // to 0.
    const u16 quads[UICTLANIMSEL_INDICES] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};
    for (u32 i = 0; i < UICTLANIMSEL_INDICES; ++i)
        EXPECT_EQ(UICTLANIMSEL_RING_INDICES[i], quads[i]) << i;

    // The control: speed by style; its timer keeps the offset in range.
    const FrameId ring = Create(m_parent, 0, UiCtlAnimSelectionProc, nullptr, {50, 50, 77, 77}, 1);
    const FrameId thin = Create(m_parent, UICTLANIMSEL_STYLE_THIN, UiCtlAnimSelectionProc, nullptr, {150, 50, 77, 77}, 2);
    EXPECT_FLOAT_EQ(IUiCtlAnimSelectionGetSpeed(ring), 0.5f);
    EXPECT_FLOAT_EQ(IUiCtlAnimSelectionGetSpeed(thin), 0.2f);
    Settle();
    EXPECT_GT(LayerModels(ring, UICTLANIMSEL_LAYER), 0u);
    // 200 steps of 0.05 are ten seconds. At speed 0.5 that is about five texture lengths, so the
    // offset has to wrap several times.
    for (int i = 0; i < 200; ++i) {
        IFrameAdvanceTimers(0.05f);
        const float offset = IUiCtlAnimSelectionGetOffset(ring);
        ASSERT_GE(offset, 0.0f);
        ASSERT_LT(offset, 1.0f);
    }
    EXPECT_GT(IUiCtlAnimSelectionGetOffset(ring), 0.0f);
    FrameDestroy(ring);
    FrameDestroy(thin);
}

} // namespace
} // namespace ui_skin
