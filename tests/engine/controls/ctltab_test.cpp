// Tab pages: the tab width cap, tab rows and page rectangles, the single
// tab of the automatic style with its skins, selection, and what pages and
// tabs notify.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltab.h"
#include "tests/support/ctl_fixture.h"

namespace ctltab_test {

namespace {

// Builds tab controls whose metrics and tab widths the tests dictate, then checks the resulting
// rectangles, skins, selection and notifications. A skin procedure on the control answers its
// metrics query and thereby chooses the skins for pages and tabs; the tab skin answers measuring
// from a shared list of widths. The parent records what the control reports. A page and its tab
// are both children of the control, the tab under the bitwise complement of the page's code.
// Rectangles are valid only after a layout pass, and the shared globals are reset before each
// test.
struct Reported {
    u32 id;
    i32 param;     // the page code
    u32 innerId;   // for CTL_PAGE_NOTIFY_PAGE: the page's own notification
    i32 innerParam;
    bool operator==(const Reported &o) const {
        return id == o.id && param == o.param && innerId == o.innerId && innerParam == o.innerParam;
    }
};
std::vector<Reported> g_reported;

int RecordingParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX) {
        const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
        if (n->notifyId == CTL_PAGE_NOTIFY_PAGE) {
            // Here param1 is a pointer to the page's wrapped notification, which is unpacked and
            // copied at once because it need not outlive the call. For other ids param1 is the
            // page code itself.
            const CtlPageNotify *inner = (const CtlPageNotify *)n->param1;
            g_reported.push_back({n->notifyId, inner->pageCode, inner->notifyId, (i32)inner->param1});
        } else {
            g_reported.push_back({n->notifyId, (i32)n->param1, 0, 0});
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Measured tab widths by page code; the button's margins add 8 to what the
// skin answers.
std::vector<float> g_tabWidths;
constexpr float TAB_MARGINS = 8;

// Tab skins: measure as the test says, and tell single-tab skins from the
// others.
int TabSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_MEASURE) {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Undoes the complement: a tab with code -1 belongs to page 0, and one with -4 to page 3.
        const i32 page = ~FrameGetControlCode(hdr.frameId);
        // The margins are taken off here because the button adds them again, so a listed 100 is
        // answered as 92 and ends up as 100. Pages beyond the list get a tab of 30.
        m->size[0] = (page < (i32)g_tabWidths.size() ? g_tabWidths[page] : 30) - TAB_MARGINS;
        m->size[1] = 20;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
// Changes nothing about the tab. It exists so that FrameHasClass can tell which skin was chosen,
// as do the two page skins below.
int SingleTabSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}
int PageSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}
int SinglePageSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// Copied out afresh at each query, so a test can change a field between two layouts.
CtlPageMetrics g_metrics;
std::vector<u32> g_singleFlags; // the flag of every metrics query

// The control's skin: its metrics, with other skins for a single tab.
int ControlSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        return 0;
    if (hdr.msgId == CTL_PAGE_MSG_QUERY_METRICS) {
        // The message value says whether the control has a single tab to dress; it is recorded
        // before the answer so that tests can count the queries.
        const u32 single = FrameMsgValue(msg);
        g_singleFlags.push_back(single);
        CtlPageMetrics *m = (CtlPageMetrics *)out;
        *m = g_metrics;
        // Only the two procedures are exchanged; the sizes and gaps stay the same for a single
        // tab.
        if (single) {
            m->pageProc = SinglePageSkinProc;
            m->tabProc = SingleTabSkinProc;
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

struct Rect {
    float x, y, w, h;
};

// Gives position and size rather than two corners. y grows upward, so a row along the top of a
// control 100 high starts at 80, not at 0.
Rect RectOf(FrameId f) {
    MathVec2 pos, size, parentSize;
    u32 anchors;
    FrameGetRects(f, &pos, &size, &parentSize, &anchors);
    return {pos.x, pos.y, size.x, size.y};
}

void ExpectRect(FrameId f, const Rect &expected) {
    const Rect r = RectOf(f);
    EXPECT_NEAR(r.x, expected.x, 0.001f);
    EXPECT_NEAR(r.y, expected.y, 0.001f);
    EXPECT_NEAR(r.w, expected.w, 0.001f);
    EXPECT_NEAR(r.h, expected.h, 0.001f);
}

class CtlPage : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_reported.clear();
        g_tabWidths.clear();
        g_singleFlags.clear();
        // The gap of 1 separates neighbouring tabs and the gap of 2 separates the tabs from the
        // pages. No minimum width is in force until a test sets one.
        g_metrics = {PageSkinProc, TabSkinProc, 0, 1, 2, 20, 0};
        m_parent = FrameCreate(0, 0, 1, RecordingParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {400, 300});
    }
    FrameId Control(u32 styles, float width = 150, float height = 100) {
        FrameId f = FrameCreate(m_parent, styles, 2, CtlPageProc, nullptr, nullptr);
        // The skin must be on before the first page is added, because adding pages asks for the
        // metrics.
        FrameSubclass(f, ControlSkinProc, 0);
        FrameSetRect(f, {0, 0}, {width, height});
        return f;
    }
    FrameId Add(FrameId control, i32 code, SizedFrame *sized = nullptr) {
        CtlPageItem item = {nullptr, 0, code, SizedFrameProc, sized};
        return CtlPageAddPage(control, item);
    }
    static i32 Selected(FrameId control) {
        // -2 is never a page code in these tests, so a missing answer shows.
        i32 code = -2;
        FrameSendMessage(control, CTL_PAGE_MSG_GET_SELECTED, nullptr, &code);
        return code;
    }
    static void SelectPage(FrameId control, i32 code) {
        FrameSendMessage(control, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)(u32)code, nullptr);
    }
    static u32 Checked(FrameId tab) {
        // Neither 0 nor 1, so an unanswered request fails both kinds of check.
        u32 checked = 9;
        FrameSendMessage(tab, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked;
    }
    static MathVec2 Measure(FrameId f, float w, float h) {
        MathVec2 size = {-1, -1};
        FrameMsgMeasure msg = {w, h, &size.x};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MEASURE, &msg, nullptr);
        return size;
    }

    FrameId m_parent = 0;
};

TEST(CtlPageCap, WidestTabsShrinkFirstUntilTheRowFits) {
    struct Case {
        std::vector<float> widths;
        float gap, available;
        // The given widths are tried as caps from the widest down until the row fits, and a gap is
        // counted for every tab. For 150, a cap of 60 still needs 60 + 60 + 40 + 3 = 163, and the
        // next width, 40, lies below the equal share 150 / 3, so the share of 50 is used.
        float cap; // 0: unbounded
    } cases[] = {
        {{100, 60, 40}, 1, 150, 50}, // 203, then 203 at 100, 163 at 60; 40 is below 150 / 3
        {{100, 60, 40}, 1, 180, 60}, // 163 fits at 60
        {{100, 60, 40}, 1, 203, 0},  // fits unbounded
        {{90, 90}, 0, 100, 50},      // equal widths: an equal share
        {{100, 60, 40}, 1, 0, 0},    // no room at all: an equal share of nothing
        {{}, 1, 100, 0},
    };
    for (const Case &c : cases) {
        const float cap = CtlPageTabWidthCap((u32)c.widths.size(), c.widths.data(), c.gap, c.available);
        // A 0 in the table means unbounded only where there is room; in the row with no room at
        // all the cap really is 0.
        if (c.cap == 0 && c.available > 0)
            EXPECT_GT(cap, 1e30f) << c.available;
        else
            EXPECT_FLOAT_EQ(cap, c.cap) << c.available;
    }
}

TEST_F(CtlPage, TabRowIsCappedAndPagesFillTheRest) {
    g_tabWidths = {100, 60, 40};
    FrameId control = Control(0);
    FrameId pages[3];
    // The code is signed because ~code, the tab's own code, has to come out negative.
    for (i32 code = 0; code < 3; ++code)
        pages[code] = Add(control, code);
    IFrameLayoutPass();
    // 150 wide: the tabs shrink to 50, 50, 40 along the top, 20 high.
    ExpectRect(FrameGetChild(control, ~0), {0, 80, 50, 20});
    ExpectRect(FrameGetChild(control, ~1), {51, 80, 50, 20});
    ExpectRect(FrameGetChild(control, ~2), {102, 80, 40, 20});
    // All three pages get the same rectangle, the hidden ones too. Its height is 100 - 20 - 2 =
    // 78.
    for (FrameId page : pages)
        ExpectRect(page, {0, 0, 150, 78}); // below the row and its gap of 2

    // A minimum tab width lifts the narrow ones.
    g_metrics.minTabWidth = 45;
    // The control cannot notice that g_metrics changed, so its layout has to be invalidated by
    // hand before the next pass.
    FrameInvalidateLayout(control);
    IFrameLayoutPass();
    ExpectRect(FrameGetChild(control, ~2), {102, 80, 45, 20});
}

TEST_F(CtlPage, MultiRowWrapsTabsAndMeasuresTheRows) {
    g_tabWidths = {100, 60, 40};
    FrameId control = Control(CTL_PAGE_STYLE_MULTI_ROW);
    // One page is wider and the other higher, so the measured width and height must come from
    // different pages.
    SizedFrame small{{120, 50}}, large{{90, 80}};
    Add(control, 0, &small);
    FrameId page1 = Add(control, 1, &large);
    Add(control, 2);
    IFrameLayoutPass();
    // 100 fits; 60 would pass 150 and starts a second row; 40 joins it.
    ExpectRect(FrameGetChild(control, ~0), {0, 80, 100, 20});
    ExpectRect(FrameGetChild(control, ~1), {0, 60, 60, 20});
    ExpectRect(FrameGetChild(control, ~2), {61, 60, 40, 20});
    ExpectRect(page1, {0, 0, 150, 58});
    // The largest page and two tab rows.
    const MathVec2 size = Measure(control, 400, 300);
    EXPECT_FLOAT_EQ(size.x, 120);
    EXPECT_FLOAT_EQ(size.y, 80 + 2 * 20);
}

TEST_F(CtlPage, MeasureFitsTheSelectedPageWhenAsked) {
    struct Case {
        u32 styles;
        // Expected while the first page is selected, as it is from the moment it is added. A
        // dimension without its style bit takes the largest page, so fitting the height alone
        // gives 120 x 50 plus the tab row.
        MathVec2 size;
    } cases[] = {
        {0, {120, 80 + 20}},
        {CTL_PAGE_STYLE_FIT_SELECTED_HEIGHT, {120, 50 + 20}},
        {CTL_PAGE_STYLE_FIT_SELECTED_WIDTH, {120, 80 + 20}},
        {CTL_PAGE_STYLE_FIT_SELECTED_WIDTH | CTL_PAGE_STYLE_FIT_SELECTED_HEIGHT, {120, 50 + 20}},
    };
    SizedFrame first{{120, 50}}, second{{90, 80}};
    for (const Case &c : cases) {
        FrameId control = Control(c.styles);
        Add(control, 0, &first);
        Add(control, 1, &second);
        const MathVec2 size = Measure(control, 400, 300);
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.styles;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.styles;
        SelectPage(control, 1);
        const MathVec2 other = Measure(control, 400, 300);
        // With the second page selected only the width can differ, because at 80 that page is also
        // the highest.
        EXPECT_FLOAT_EQ(other.x, c.styles & CTL_PAGE_STYLE_FIT_SELECTED_WIDTH ? 90 : 120) << c.styles;
        EXPECT_FLOAT_EQ(other.y, 80 + 20) << c.styles;
        FrameDestroy(control);
    }
}

TEST_F(CtlPage, AutoTabsHideASingleTabAndReskinWhenASecondComes) {
    SizedFrame sized{{100, 60}};
    FrameId control = Control(CTL_PAGE_STYLE_AUTO_TABS);
    FrameId page0 = Add(control, 0, &sized);
    FrameId tab0 = FrameGetChild(control, ~0);
    // Exactly one query was made, and it asked for the single-tab look.
    EXPECT_EQ(g_singleFlags, (std::vector<u32>{1}));
    EXPECT_FALSE(FrameIsShown(tab0));
    EXPECT_TRUE(FrameHasClass(page0, SinglePageSkinProc));
    EXPECT_TRUE(FrameHasClass(tab0, SingleTabSkinProc));
    IFrameLayoutPass();
    ExpectRect(page0, {0, 0, 150, 100}); // the whole control
    // The page's own 60, without the 20 a tab row would add.
    EXPECT_FLOAT_EQ(Measure(control, 400, 300).y, 60); // no tab row

    FrameId page1 = Add(control, 1);
    FrameId tab1 = FrameGetChild(control, ~1);
    EXPECT_TRUE(FrameIsShown(tab0));
    EXPECT_TRUE(FrameIsShown(tab1));
    // The first page is checked along with the new one: its single skin must have been taken off,
    // not merely covered by the new one.
    for (FrameId page : {page0, page1}) {
        EXPECT_TRUE(FrameHasClass(page, PageSkinProc));
        EXPECT_FALSE(FrameHasClass(page, SinglePageSkinProc));
    }
    for (FrameId tab : {tab0, tab1}) {
        EXPECT_TRUE(FrameHasClass(tab, TabSkinProc));
        EXPECT_FALSE(FrameHasClass(tab, SingleTabSkinProc));
    }
    IFrameLayoutPass();
    ExpectRect(page0, {0, 0, 150, 78});
    // 60 for the first page and 20 for the tab row that has now appeared.
    EXPECT_FLOAT_EQ(Measure(control, 400, 300).y, 80);
}

TEST_F(CtlPage, SelectionShowsOnePageAndReportsOnlyTabClicks) {
    FrameId control = Control(0);
    FrameId page0 = Add(control, 0);
    FrameId page3 = Add(control, 3);
    // -1 is ~0 and -4 is ~3. The gap between the page codes shows that they are names and not
    // positions.
    FrameId tab0 = FrameGetChild(control, -1);
    FrameId tab3 = FrameGetChild(control, -4);
    ASSERT_TRUE(tab0 && tab3);
    EXPECT_EQ(CtlPageGetPageCode(control, -4), 3);
    EXPECT_EQ(CtlPageGetPageFrame(control, 3), page3);
    EXPECT_TRUE(FrameHasClass(tab3, CtlBtnProc));

    // The first page is selected at once, without a notification.
    EXPECT_EQ(Selected(control), 0);
    EXPECT_TRUE(FrameIsShown(page0));
    EXPECT_FALSE(FrameIsShown(page3));
    EXPECT_EQ(Checked(tab0), 1u);
    EXPECT_EQ(Checked(tab3), 0u);

    // Selecting by message moves the page and the checked tab together, but the parent hears
    // nothing, since its own side asked for it.
    SelectPage(control, 3);
    EXPECT_EQ(Selected(control), 3);
    EXPECT_FALSE(FrameIsShown(page0));
    EXPECT_TRUE(FrameIsShown(page3));
    EXPECT_EQ(Checked(tab0), 0u);
    EXPECT_EQ(Checked(tab3), 1u);
    EXPECT_TRUE(g_reported.empty());

    // A tab click selects and reports; clicking the selected tab again does not.
    FrameSendMessage(tab0, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(tab0, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Selected(control), 0);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_PAGE_NOTIFY_SELECT, 0, 0, 0}}));

    // A disabled tab cannot be clicked.
    FrameSendMessage(control, CTL_PAGE_MSG_DISABLE_TAB, (void *)(unsigned_ptr)3, nullptr);
    EXPECT_FALSE(CtlPageIsPageEnabled(control, 3));
    // The click is sent directly to the tab, so the refusal has to come from its disabled state.
    FrameSendMessage(tab3, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Selected(control), 0);
    FrameSendMessage(control, CTL_PAGE_MSG_ENABLE_TAB, (void *)(unsigned_ptr)3, nullptr);
    EXPECT_TRUE(CtlPageIsPageEnabled(control, 3));

    // A page's own notification comes wrapped with its code, never as 6.
    g_reported.clear();
    // The page is hidden at this point, and its notification still gets through. The parent
    // receives the page code 3 with the original id 6 and parameter 42 inside.
    FrameNotifyParent(page3, 6, 42, 0);
    EXPECT_EQ(g_reported, (std::vector<Reported>{{CTL_PAGE_NOTIFY_PAGE, 3, 6, 42}}));

    // Selecting a page that is not there changes nothing.
    SelectPage(control, 7);
    EXPECT_EQ(Selected(control), 0);
}

// Negative codes belong to tabs, so they are refused where a page code is wanted, and 0 is refused
// where a tab code is wanted. The parentheses in the patterns are escaped because the text is
// matched as a regular expression.
TEST_F(CtlPage, TabCodesAreRefusedAsPageCodes) {
    FrameId control = Control(0);
    Add(control, 0);
    EXPECT_DEATH(Add(control, -1), "!IsBtnCode\\(item.code\\)");
    EXPECT_DEATH(SelectPage(control, -1), "!IsBtnCode\\(code\\)");
    EXPECT_DEATH(CtlPageGetPageCode(control, 0), "IsBtnCode\\(btnCode\\)");
    // 5 is a valid page code but has no tab here. Asking about it is an error, unlike selecting a
    // missing page, which is ignored.
    EXPECT_DEATH(CtlPageIsPageEnabled(control, 5), "btnFrame");
}

} // namespace

} // namespace ctltab_test
