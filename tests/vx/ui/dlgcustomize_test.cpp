// Interface customisation: the placement frames' handles and the way a
// window follows a dragged handle, the frames following their windows, the
// arrow keys and the Alt-drag back to the opening position, and the page's
// check boxes, undo and defaults over the game view's HUD frames.
#include <gtest/gtest.h>

#include <cmath>

#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlview.h"
#include "engine/event/event.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framenc.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlplace.h"
#include "vx/ui/dialog/dlgcustomize.h"
#include "vx/ui/game/gmview.h"

namespace {

using ui_skin::UiSkinFixture;

// Handles of a 100 x 60 frame (y up): corners, edge middles, the move area,
// and points just inside and outside the 8 x 8 squares.
TEST(UiCtlPlaceGeometry, HitTestFindsTheHandleSquaresThenTheMoveArea) {
    struct Case {
        float x, y;
        u32 element;
    } cases[] = {
        {0, 60, FRAME_NC_TOP_LEFT},      {100, 60, FRAME_NC_TOP_RIGHT}, {100, 0, FRAME_NC_BOTTOM_RIGHT},
        {0, 0, FRAME_NC_BOTTOM_LEFT},    {50, 60, FRAME_NC_TOP},        {100, 30, FRAME_NC_RIGHT},
        {50, 0, FRAME_NC_BOTTOM},        {0, 30, FRAME_NC_LEFT},        {50, 30, FRAME_NC_MOVE},
        {3.9f, 56.1f, FRAME_NC_TOP_LEFT}, {-4, -4, FRAME_NC_BOTTOM_LEFT}, {-4.1f, 30, 0},
        {104, 30, 0},                    {96.1f, 33.9f, FRAME_NC_RIGHT}, {95.9f, 33.9f, FRAME_NC_MOVE}, {96.1f, 34, FRAME_NC_MOVE},   {20, 20, FRAME_NC_MOVE},
        {50, 61, FRAME_NC_TOP},          {50, 64.5f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UiCtlPlaceHitTest({c.x, c.y}, {100, 60}), c.element) << c.x << ", " << c.y;
    // In a frame smaller than a handle the first handle in order wins.
    EXPECT_EQ(UiCtlPlaceHitTest({3, 3}, {6, 6}), (u32)FRAME_NC_TOP_LEFT);
}

// A window that measured 80 x 50 for a frame dragged to {10, 20, 100 x 60}:
// the edges opposite the dragged handle stay.
TEST(UiCtlPlaceGeometry, TheWindowKeepsTheEdgesOppositeTheDraggedHandle) {
    struct Case {
        u32 tracked;
        float x, y;
    } cases[] = {
        {FRAME_NC_TOP_LEFT, 30, 20},    {FRAME_NC_TOP_RIGHT, 10, 20}, {FRAME_NC_BOTTOM_RIGHT, 10, 30},
        {FRAME_NC_BOTTOM_LEFT, 30, 30}, {FRAME_NC_TOP, 10, 20},       {FRAME_NC_RIGHT, 10, 30},
        {FRAME_NC_BOTTOM, 10, 30},      {FRAME_NC_LEFT, 30, 30},      {FRAME_NC_MOVE, 10, 30},
        {0, 10, 30},
    };
    for (const Case &c : cases) {
        MathVec2 origin = UiCtlPlaceClientOrigin(c.tracked, {10, 20}, {100, 60}, {80, 50});
        EXPECT_FLOAT_EQ(origin.x, c.x) << c.tracked;
        EXPECT_FLOAT_EQ(origin.y, c.y) << c.tracked;
    }
}

// --- A game view of the test's own: windows of a fixed measure --------------------------

constexpr u32 TEST_PREF = 30;
constexpr i32 TEST_CODE = 5;
constexpr i32 TEST_PLACE = 50;
// The window takes at most this size; nothing at first.
MathVec2 g_measure;
constexpr MathVec2 TEST_MEASURE = {80, 50};

int PlainProc(const FrameMsgHdr &, void *, void *) {
    return 0;
}

int FixedWindowProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_MEASURE) {
        const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
        m.size[0] = g_measure.x;
        m.size[1] = g_measure.y;
        return 1;
    }
    return 0;
}

// On the screen the game view's HUD is laid out for.
class Customize : public UiSkinFixture {
protected:
    Customize() : UiSkinFixture(800, 600) {}

    void SetUp() override {
        UiSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
    }
    void TearDown() override {
        Enter();
        for (FrameId f : {m_page, m_game, m_container})
            if (f && FrameIsValid(f))
                FrameDestroy(f);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }

    static MathRect Rect(FrameId f) {
        MathVec2 pos, size, parent;
        u32 anchor;
        FrameGetRects(f, &pos, &size, &parent, &anchor);
        return {pos.x, pos.y, size.x, size.y};
    }
    static void ExpectRect(FrameId f, const MathRect &r, const char *what) {
        const MathRect got = Rect(f);
        EXPECT_NEAR(got.x0, r.x0, 0.01) << what;
        EXPECT_NEAR(got.y0, r.y0, 0.01) << what;
        EXPECT_NEAR(got.x1, r.x1, 0.01) << what;
        EXPECT_NEAR(got.y1, r.y1, 0.01) << what;
    }
    static void Tick() {
        u32 ms = 16;
        int stop = 0;
        EventHdr hdr = {0, 0, sizeof(ms), &stop, nullptr};
        FrameOnTick(&hdr, &ms);
        IFrameLayoutPass();
    }
    static void Press(u32 key, u32 modifiers = 0) {
        EventKey ev = {key, 0, modifiers};
        int stop = 0;
        EventHdr hdr = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&hdr, &ev);
        hdr.id = EVENT_KEY_UP;
        FrameOnKeyUp(&hdr, &ev);
    }
    // The frame system telling the frame which handle is pressed.
    static void Track(FrameId place, u32 element, u32 modifiers = 0) {
        FrameMsgNonClientHover hover = {modifiers, ~0u, element, element};
        IFrameSendMessage(IFrameFromId(place), FRAME_MSG_NONCLIENT_HOVER, &hover, nullptr);
    }
    static void EndDrag(FrameId place, u32 msgId) {
        IFrameSendMessage(IFrameFromId(place), msgId, nullptr, nullptr);
    }
    static PrefWindow Record(u32 pref) {
        PrefWindow w;
        PrefGetWindow(pref, &w);
        return w;
    }
    void Click(i32 code) {
        ASSERT_TRUE(FrameIsEnabled(FrameGetChild(m_page, code))) << code;
        FrameSendMessage(FrameGetChild(m_page, code), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    FrameId Checkbox(u32 pref) const {
        return FrameGetChild(CtlViewGetPage(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_WINDOWS)), (i32)pref);
    }
    // The game view and the page over it; the view's customisation rows.
    void OpenOverGameView() {
        m_game = Create(0, 0, GmViewProc, nullptr, {0, 0, 800, 600}, 20);
        m_page = Create(0, 0, DlgCustomizeProc, nullptr, {20, 20, 440, 320}, 21);
        Settle();
        GmViewGetHudCustomize(m_game, &m_rows);
    }
    // Row i's HUD frame's own rectangle, where its default puts it.
    MathRect DefaultRect(u32 i) const {
        MathRect rect = {};
        EXPECT_TRUE(GmViewGetHudDefaultRect(m_rows.codes[i], &rect)) << i;
        return rect;
    }

    FrameId m_page = 0, m_game = 0, m_container = 0;
    UiCustomizeQuery m_rows = {};
};

// A placement frame over a window that has no size yet waits; it snaps onto
// the window on the first tick after it gets one. Dragging a corner the
// window cannot follow keeps the opposite corner; the end of the drag stores
// the window's placement.
TEST_F(Customize, APlacementFrameFollowsItsWindowAndTheWindowItsFrame) {
    g_measure = {0, 0};
    m_container = Create(0, 0, PlainProc, nullptr, {0, 0, ui_skin::W, ui_skin::H}, 30);
    const FrameId window = FrameCreate(m_container, 0, TEST_CODE, FixedWindowProc, nullptr, nullptr);
    const UiCtlPlaceCreate create = {TEST_CODE, TEST_PREF};
    const FrameId place = FrameCreate(m_container, 0, TEST_PLACE, UiCtlPlaceProc, (void *)&create, nullptr);
    IFrameLayoutPass();
    Tick();
    ExpectRect(place, {0, 0, 0, 0}, "waiting");
    g_measure = TEST_MEASURE;
    FrameSetRectEx(window, {200, 100}, {80, 50}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    IFrameLayoutPass();
    Tick();
    ExpectRect(place, {200, 100, 80, 50}, "snapped onto the window");

    // The top-left handle dragged out to {150, 100, 130 x 90}: the window
    // stays 80 x 50 with its bottom-right corner where it was.
    Track(place, FRAME_NC_TOP_LEFT);
    FrameSetRectEx(place, {150, 100}, {130, 90}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    IFrameLayoutPass();
    ExpectRect(window, {200, 100, 80, 50}, "top-left drag");
    // The bottom-right handle dragged to {200, 60, 100 x 90}: the top-left
    // corner (x 200, top 150) stays.
    Track(place, FRAME_NC_BOTTOM_RIGHT);
    FrameSetRectEx(place, {200, 60}, {100, 90}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    IFrameLayoutPass();
    ExpectRect(window, {200, 100, 80, 50}, "bottom-right drag");
    // A move: the frame's rectangle is the window's.
    Track(place, FRAME_NC_MOVE);
    FrameSetRectEx(place, {240, 130}, {80, 50}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    IFrameLayoutPass();
    ExpectRect(window, {240, 130, 80, 50}, "move");
    ASSERT_TRUE(Record(TEST_PREF).flags & PREF_WINDOW_DEFAULT);
    EndDrag(place, FRAME_MSG_MOVE_END);
    IFrameLayoutPass();
    const PrefWindow stored = Record(TEST_PREF);
    EXPECT_FALSE(stored.flags & PREF_WINDOW_DEFAULT);
    FramePlacement placement;
    FrameGetPosition(window, &placement);
    PrefWindow expected;
    PrefWindowFromPlacement(TEST_PREF, &placement, &expected);
    EXPECT_TRUE(PrefWindowEqual(&stored, &expected));
    ExpectRect(place, {240, 130, 80, 50}, "after the move");
}

// Arrow keys move the focused window by one screen pixel and store it at
// once; Alt with a drag of the move area puts it back where it was when the
// frame was made, open or closed as it is now.
TEST_F(Customize, ArrowKeysMoveByAPixelAndAltDragRestores) {
    OpenOverGameView();
    // The first window that stands at its default place: one that measures
    // itself (the bundle button takes its art's height) stands elsewhere.
    u32 row = 0;
    while (row < m_rows.count) {
        const FrameId w = FrameGetChild(m_game, m_rows.codes[row]);
        const MathRect at = w ? Rect(w) : MathRect{}, want = DefaultRect(row);
        if (w && std::fabs(at.x0 - want.x0) < 0.01f && std::fabs(at.y0 - want.y0) < 0.01f &&
            std::fabs(at.x1 - want.x1) < 0.01f && std::fabs(at.y1 - want.y1) < 0.01f)
            break;
        ++row;
    }
    ASSERT_LT(row, m_rows.count);
    const u32 pref = m_rows.prefs[row];
    const MathRect home = DefaultRect(row);
    const FrameId window = FrameGetChild(m_game, m_rows.codes[row]);
    const FrameId place = FrameGetChild(m_game, m_rows.firstPlaceCode + (i32)row);
    ASSERT_TRUE(place);
    const PrefWindow opened = Record(pref);
    const float pixel = FrameGetPixelSize();
    ASSERT_GT(pixel, 0);
    FrameBroadcast(UI_MSG_CUSTOMIZE_SHOW, (void *)(unsigned_ptr)1, nullptr);
    FrameSetFocus(place);
    ASSERT_EQ(FrameGetFocus(), place);
    struct Step {
        u32 key;
        float dx, dy; // pixels from the start, after the press
    } steps[] = {{30, 1, 0}, {30, 2, 0}, {31, 2, 1}, {29, 1, 1}, {28, 1, 0}, {28, 1, -1}};
    for (const Step &s : steps) {
        Press(s.key);
        IFrameLayoutPass();
        const MathRect at = {home.x0 + s.dx * pixel, home.y0 + s.dy * pixel, home.x1, home.y1};
        ExpectRect(window, at, "window");
        ExpectRect(place, at, "placement frame");
        PrefWindow stored = Record(pref);
        EXPECT_FALSE(stored.flags & PREF_WINDOW_DEFAULT) << "stored at once";
    }
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_UNDO)));

    PrefSetWindowOpen(pref, 0);
    Track(place, FRAME_NC_MOVE, FRAME_MODIFIER_ALT);
    PrefWindow back = Record(pref);
    EXPECT_EQ(back.flags & ~PREF_WINDOW_OPEN, opened.flags & ~PREF_WINDOW_OPEN);
    EXPECT_FALSE(back.flags & PREF_WINDOW_OPEN);
    IFrameLayoutPass();
    ExpectRect(window, home, "restored");
}

TEST_F(Customize, ThePageListsTheWindowsAndUndoesOrResetsTheirPlacement) {
    OpenOverGameView();
    ASSERT_EQ(m_rows.count, GMVIEW_HUD_CUSTOMIZE_PLAYER);
    // One placement frame per HUD frame, hidden until the page is shown;
    // one check box per frame the player may hide.
    for (u32 i = 0; i < m_rows.count; ++i) {
        const FrameId place = FrameGetChild(m_game, m_rows.firstPlaceCode + (i32)i);
        if (!FrameGetChild(m_game, m_rows.codes[i])) {
            EXPECT_EQ(m_rows.codes[i], CONTROL_GMVIEW_DISTRICT) << "only the district picker may be missing";
            continue;
        }
        ASSERT_TRUE(place) << i;
        EXPECT_FALSE(FrameIsShown(place)) << i;
        ExpectRect(place, DefaultRect(i), "on its window");
        const bool hasBox = !(m_rows.flags[i] & UI_CUSTOMIZE_NO_CHECKBOX);
        EXPECT_EQ(Checkbox(m_rows.prefs[i]) != 0, hasBox) << i;
    }
    FrameBroadcast(UI_MSG_CUSTOMIZE_SHOW, (void *)(unsigned_ptr)1, nullptr);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_game, m_rows.firstPlaceCode)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_DEFAULTS)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_UNDO)));

    // A check box opens and closes its window; any change enables undo.
    const u32 pref = m_rows.prefs[1];
    const FrameId box = Checkbox(pref);
    u32 checked = 0;
    FrameSendMessage(box, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, PrefIsWindowOpen(pref));
    const u32 wasOpen = PrefIsWindowOpen(pref);
    FrameSendMessage(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(PrefIsWindowOpen(pref), !wasOpen);
    EXPECT_EQ(FrameIsShown(FrameGetChild(m_game, m_rows.codes[1])), !wasOpen);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_UNDO)));
    // Undo returns to the records of the page's opening and disables itself.
    Click(DLGCUSTOMIZE_CHILD_UNDO);
    EXPECT_EQ(PrefIsWindowOpen(pref), wasOpen);
    FrameSendMessage(box, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, wasOpen);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_UNDO)));

    // A moved window enables defaults; defaults disables it again.
    const FrameId place = FrameGetChild(m_game, m_rows.firstPlaceCode + 3);
    FrameSetFocus(place);
    ASSERT_EQ(FrameGetFocus(), place);
    Press(31);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_DEFAULTS)));
    Click(DLGCUSTOMIZE_CHILD_DEFAULTS);
    EXPECT_TRUE(PrefIsWindowDefault(m_rows.prefs[3]));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_page, DLGCUSTOMIZE_CHILD_DEFAULTS)));
    IFrameLayoutPass();
    ExpectRect(FrameGetChild(m_game, m_rows.codes[3]), DefaultRect(3), "back at its default");

    // The placement frames go with the page.
    FrameDestroy(m_page);
    for (u32 i = 0; i < m_rows.count; ++i)
        EXPECT_FALSE(FrameGetChild(m_game, m_rows.firstPlaceCode + (i32)i)) << i;
}

} // namespace
