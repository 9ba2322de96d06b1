// The view: scroll bars made and dropped as the page's size requires, the
// page's placement, scrolling by the bars' notifications and the messages
// that pass through to the page.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlview.h"
#include "tests/support/ctl_fixture.h"

namespace {

std::vector<u32> g_pageMsgs;

// A page of a given size that records the control messages reaching it.
int PageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId >= FRAME_MSG_EX)
        g_pageMsgs.push_back(hdr.msgId);
    return SizedFrameProc(hdr, msg, out);
}

class CtlView : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_pageMsgs.clear();
    }
    FrameId View(u32 styles, SizedFrame *page) {
        CtlViewPageSpec desc = {0, PageProc, page};
        FrameId view = FrameCreate(0, styles, 1, CtlViewProc, &desc, nullptr);
        FrameSetRect(view, {0, 0}, {200, 100});
        return view;
    }
    static void Layout(FrameId view) {
        FrameMsgLayout layout = {200, 100, {0, 0, 200, 100}};
        IFrameSendMessage(IFrameFromId(view), FRAME_MSG_LAYOUT, &layout, nullptr);
    }
};

TEST_F(CtlView, ScrollBarsComeAndGoWithThePageSize) {
    struct Case {
        u32 styles;
        MathVec2 page;
        bool vertical, horizontal;
    } cases[] = {
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 80}, false, false},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 100.1f}, false, false}, // within the tolerance
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 100.25f}, true, false},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ALWAYS, {150, 80}, true, false},
        {CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {300, 80}, false, true},
        {CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_TOP, {300, 300}, true, true},
        {0, {300, 300}, false, false}, // nothing requested: fitted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " page " << c.page.x << "x" << c.page.y);
        SizedFrame page{c.page};
        FrameId view = View(c.styles, &page);
        Layout(view);
        EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V) != 0, c.vertical);
        EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_H) != 0, c.horizontal);
        CtlViewScrollData v, h;
        CtlViewGetScrollData3(view, &v);
        CtlViewGetScrollData2(view, &h);
        // Each bar takes its breadth (12) and a 4-unit gap from the page's
        // side of the view: the bars' pages are what is left.
        const i32 width = c.vertical ? 184 : 200;
        const i32 height = c.horizontal ? 84 : 100;
        if (c.vertical) {
            EXPECT_EQ(v.page, height);
            EXPECT_EQ(v.max, MathCeilToInt(c.page.y));
        } else {
            EXPECT_EQ(v.page, 0);
        }
        EXPECT_EQ(h.page, c.horizontal ? width : 0);
        FrameDestroy(view);
    }
}

TEST_F(CtlView, BarIsDroppedWhenThePageShrinks) {
    SizedFrame page{{150, 300}};
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
    Layout(view);
    ASSERT_NE(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V), 0u);
    page.measure = {150, 50};
    Layout(view);
    EXPECT_EQ(FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V), 0u);
}

TEST_F(CtlView, BarPositionsScrollThePage) {
    SizedFrame page{{150, 300}};
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
    Layout(view);
    const FrameId bar = FrameGetChild(view, CTL_VIEW_CHILD_SCROLL_V);
    ASSERT_NE(bar, 0u);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, 37, 0);
    CtlViewScrollData v;
    CtlViewGetScrollData3(view, &v);
    EXPECT_EQ(v.position, 37);
    i32 offset[2] = {-1, -1};
    FrameGetScrollOffset(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), offset);
    EXPECT_EQ(offset[0], 0);
    EXPECT_EQ(offset[1], 37);

    CtlViewSetScroll3(view, 12);
    FrameGetScrollOffset(FrameGetChild(view, CTL_VIEW_CHILD_CLIP), offset);
    EXPECT_EQ(offset[1], 12);

    // Scroll to a rectangle near the page's bottom (page y up: y 10..20 is
    // 280..290 down from the top).
    CtlViewScrollToRect(view, {0, 10, 10, 20});
    CtlViewGetScrollData3(view, &v);
    EXPECT_EQ(v.position, 300 - 10 - v.page); // its lower edge at the page's bottom
}

TEST_F(CtlView, OtherControlMessagesReachThePage) {
    SizedFrame page{{150, 300}};
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, &page);
    g_pageMsgs.clear();
    FrameSendMessage(view, 70, nullptr, nullptr);
    FrameSendMessage(view, 0x7ffffff0, nullptr, nullptr);
    CtlViewSetScrollStep(view, 10);
    EXPECT_NE(CtlViewGetPage(view), 0u);
    EXPECT_EQ(g_pageMsgs, (std::vector<u32>{70, 0x7ffffff0}));
}

} // namespace
