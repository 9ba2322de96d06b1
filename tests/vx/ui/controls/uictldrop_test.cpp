// The drop list and tabbed page skins on real controls: the art each state
// picks, the opened list's skin, the page control's parts and their insets.
#include "vx/ui/controls/uictldrop.h"

#include "engine/controls/ctldrop.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framemodel.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictllist.h"
#include "vx/ui/uiart.h"

namespace ui_skin {
namespace {

// Real drop list and page controls are created under their skin procedures, then asked for insets,
// metrics and child procedures. Art is checked in two ways: drop box ids come straight from the
// choosing function, and after Settle has drawn the control the same kind of id is looked up by
// name among the loaded art.
class UiCtlDrop : public UiSkinFixture {};

TEST_F(UiCtlDrop, DropListBoxAndItsOpenedList) {
    // The second argument stands for the opened list: it turns 134713 into 134715, the art looked
    // up again once the list is open.
    EXPECT_EQ(UiCtlDropListBoxArt(true, false), 134713u);
    EXPECT_EQ(UiCtlDropListBoxArt(false, false), 300838u);
    EXPECT_EQ(UiCtlDropListBoxArt(true, true), 134715u);
    const FrameId drop = Create(0, 0, UiCtlDropListProc, nullptr, {20, 200, 160, 30});
    const char16_t *items[3] = {u"One", u"Two", u"Three"};
    for (u32 i = 0; i < 3; ++i) {
        // Items are added as coded text, and Arrive then supplies the readable string under that
        // row's decode tag.
        CtlDropListAddItem(drop, TextEncodeId(10 + i), i);
        Arrive(drop, ICtlDropListGetDecodeTag(drop, i), items[i]);
    }
    CtlDropListSelect(drop, 0);
    Settle();
    CtlExpectRect(Insets(drop), {14, 9, 36, 11});
    EXPECT_NE(IFrameArtFind(UiArtName(134713)), nullptr);
    CtlDropListQueryList q = {};
    // The list is shifted right by 4 and narrowed by 4, which keeps its right edge in place. The
    // vertical offset changes sign with the side it opens on.
    FrameSendMessage(drop, CTL_DROPLIST_MSG_QUERY_LIST, nullptr, &q);
    EXPECT_EQ(q.proc, UiCtlDropListListProc);
    EXPECT_FLOAT_EQ(q.dx, 4);
    EXPECT_FLOAT_EQ(q.dw, -4);
    EXPECT_FLOAT_EQ(q.dyBelow, 5);
    EXPECT_FLOAT_EQ(q.dyAbove, -5);
    CtlDropListOpen(drop);
    Settle();
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_NE(IFrameArtFind(UiArtName(134715)), nullptr) << "the open box";
    const FrameId list = FrameGetChild(drop, CTL_DROPLIST_CHILD_LIST);
    ASSERT_NE(list, 0u);
    // Both classes must be present: the drop list's own skin sits on top of the general list skin.
    EXPECT_TRUE(FrameHasClass(list, UiCtlDropListListProc));
    EXPECT_TRUE(FrameHasClass(list, UiCtlListProc));
    CtlExpectRect(Insets(list), {4, 4, 4, 2});
    FrameDestroy(drop);
}

TEST_F(UiCtlDrop, PagesTabsAndBodies) {
    const FrameId pages = Create(0, 0, UiCtlPageProc, nullptr, {20, 20, 300, 160});
    CtlPageMetrics m = {};
    FrameSendMessage(pages, CTL_PAGE_MSG_QUERY_METRICS, (void *)(unsigned_ptr)0, &m);
    EXPECT_EQ(m.pageProc, UiCtlPageBodyProc);
    EXPECT_EQ(m.tabProc, UiCtlPageTabProc);
    EXPECT_FLOAT_EQ(m.tabLeftInset, 8);
    EXPECT_FLOAT_EQ(m.pageGap, -2);
    EXPECT_FLOAT_EQ(m.tabRowHeight, 26);
    // The struct still holds the previous answer, so the zeros prove that the skin overwrites it
    // and does not just leave it alone.
    FrameSendMessage(pages, CTL_PAGE_MSG_QUERY_METRICS, (void *)(unsigned_ptr)1, &m);
    EXPECT_EQ(m.pageProc, nullptr) << "a single tab: all zero";
    EXPECT_FLOAT_EQ(m.tabRowHeight, 0);
    FrameId bodies[2];
    for (i32 page = 0; page < 2; ++page) {
        CtlPageItem item = {nullptr, 0, page, CtlTextProc, nullptr};
        bodies[page] = CtlPageAddPage(pages, item);
    }
    FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)0, nullptr);
    Settle();
    CtlExpectRect(Insets(pages), {0, 0, 0, 0});
    EXPECT_TRUE(FrameHasClass(bodies[0], UiCtlPageBodyProc));
    CtlExpectRect(Insets(bodies[0]), {8, 8, 8, 12});
    // Tabs are found under the complement of their page number, so page 0 has tab -1 and page 1
    // has tab -2, apart from the pages' own numbers.
    const FrameId selected = FrameGetChild(pages, ~0), other = FrameGetChild(pages, ~1);
    ASSERT_NE(selected, 0u);
    ASSERT_NE(other, 0u);
    EXPECT_TRUE(FrameHasClass(selected, UiCtlPageTabProc));
    // Bottom and top add up to 16 in both tabs; the selected one just has its content 2 higher.
    CtlExpectRect(Insets(selected), {16, 4, 16, 12});
    CtlExpectRect(Insets(other), {16, 2, 16, 14});
    EXPECT_NE(IFrameArtFind(UiArtName(134721)), nullptr);
    EXPECT_NE(IFrameArtFind(UiArtName(134722)), nullptr);
    EXPECT_NE(IFrameArtFind(UiArtName(134720)), nullptr);
    FrameDestroy(pages);
}

} // namespace
} // namespace ui_skin
