// The slider, scroll bar, list, text row, caption, shy text and divider
// skins: the art each state picks, the metrics they answer to their engine
// controls, the shy text's fades and the divider's geometry.
#include "vx/ui/controls/uictlscroll.h"

#include "engine/controls/ctllist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/framemodel.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictllist.h"
#include "vx/ui/controls/uictltext.h"
#include "vx/ui/uiart.h"

namespace ui_skin {
namespace {

// Adds nothing to the fixture; the separate class gives these tests their own suite name.
class UiCtlScroll : public UiSkinFixture {};

TEST_F(UiCtlScroll, SliderArtAndMetrics) {
    EXPECT_EQ(UiCtlSliderTrackArt(true), 134729u);
    EXPECT_EQ(UiCtlSliderTrackArt(false), 205451u);
    EXPECT_EQ(UiCtlSliderThumbArt(true), 134730u);
    EXPECT_EQ(UiCtlSliderThumbArt(false), 205452u);
    CtlSliderRange range = {0, 10};
    const FrameId slider = Create(0, 0x2, UiCtlSliderProc, &range, {20, 20, 200, 32});
    Settle();
    // Zeroed first, so a metric the slider does not answer shows up as 0 in the checks.
    CtlSliderMetrics m = {0, 0, 0};
    FrameSendMessage(slider, CTL_SLIDER_MSG_QUERY_METRICS, nullptr, &m);
    EXPECT_FLOAT_EQ(m.trackThickness, 16);
    EXPECT_FLOAT_EQ(m.thumbHeight, 32);
    EXPECT_FLOAT_EQ(m.thumbWidth, 32);
    // Created disabled: the second art of each pair.
    EXPECT_NE(IFrameArtFind(UiArtName(205451)), nullptr);
    EXPECT_NE(IFrameArtFind(UiArtName(205452)), nullptr);
    // Art that was never painted is not found by name, which is how the test sees what the slider
    // drew. This has to be checked before the slider is enabled, since enabling brings this art
    // in.
    EXPECT_EQ(IFrameArtFind(UiArtName(134729)), nullptr);
    FrameEnable(slider, 1);
    Settle();
    EXPECT_NE(IFrameArtFind(UiArtName(134729)), nullptr) << "enabling repaints";
    FrameDestroy(slider);
}

TEST_F(UiCtlScroll, ScrollBarArrowsAndItsSecondArtSet) {
    struct Case {
        // The image is 0 for the previous arrow and 1 for the next one, plus 2 while that same
        // arrow is pressed. A pressed next arrow gives 1 + 2 = 3, but with the other arrow pressed
        // it stays at 1.
        u32 element, pressed, image;
    } cases[] = {
        {CTL_SCROLL_ELEMENT_ARROW_NEXT, 0, 1},
        {CTL_SCROLL_ELEMENT_ARROW_NEXT, CTL_SCROLL_ELEMENT_ARROW_NEXT, 3},
        {CTL_SCROLL_ELEMENT_ARROW_NEXT, CTL_SCROLL_ELEMENT_ARROW_PREV, 1},
        {CTL_SCROLL_ELEMENT_ARROW_PREV, 0, 0},
        {CTL_SCROLL_ELEMENT_ARROW_PREV, CTL_SCROLL_ELEMENT_ARROW_PREV, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UiCtlScrollArrowImage(c.element, c.pressed), c.image);
    const FrameId bar = Create(0, UICTLSCROLL_STYLE_ALT, UiCtlScrollProc, nullptr, {20, 20, 200, 16});
    CtlScrollRange range = {0, 100};
    // The range and page are set before the bar settles, so the painted bar has a thumb whose art
    // can be looked up.
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)20, nullptr);
    Settle();
    EXPECT_NE(IFrameArtFind(UiArtName(134726)), nullptr) << "the second thumb";
    EXPECT_NE(IFrameArtFind(UiArtName(134728)), nullptr) << "the second track";
    EXPECT_EQ(IFrameArtFind(UiArtName(134725)), nullptr);
    CtlScrollMetrics m = {0, 0};
    FrameSendMessage(bar, CTL_SCROLL_MSG_QUERY_METRICS, nullptr, &m);
    EXPECT_FLOAT_EQ(m.breadth, 16);
    EXPECT_FLOAT_EQ(m.arrowLength, 16);
    FrameDestroy(bar);
}

TEST_F(UiCtlScroll, ListAndRowAnswerTheirMetricsAndColours) {
    const FrameId list = Create(0, 0, UiCtlListProc, nullptr, {20, 20, 200, 100});
    CtlListMetrics m = {};
    FrameSendMessage(list, CTL_LIST_MSG_QUERY_METRICS, nullptr, &m);
    // The list hands out the scroll skin's procedure together with its measurements, so its bars
    // match this skin.
    EXPECT_EQ(m.scrollProc, UiCtlScrollProc);
    // The order is left, bottom, right, top, row spacing, column spacing, and it must stay in step
    // with the array below.
    const float want[6] = {4, 2, 4, 2, 2, 2};
    const float got[6] = {m.leftBorder, m.bottomBorder, m.rightBorder, m.topBorder, m.rowSpacing, m.columnSpacing};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(UiCtlListTextColor(true, false), UICTL_COLOR_TEXT);
    EXPECT_EQ(UiCtlListTextColor(true, true), UICTL_COLOR_SELECTED);
    // The arguments are enabled, then selected. Being disabled wins: a selected row that is
    // disabled still gets the disabled colour.
    EXPECT_EQ(UiCtlListTextColor(false, true), UICTL_COLOR_DISABLED);
    const FrameId row = Create(0, 0, UiCtlTextRowProc, nullptr, {20, 140, 200, 20}, 2);
    CtlExpectRect(Insets(row), {1, 0, 1, 2});
    FrameDestroy(list);
    FrameDestroy(row);
}

// The shy text's parent: a text and its sibling under the mouse.
TEST_F(UiCtlScroll, ShyTextFadesOnlyForItsWatchedSibling) {
    const FrameId parent = Create(0, 0, CtlTextProc, nullptr, {0, 0, 400, 300});
    const FrameId shy = Create(parent, 0, UiCtlTextShyProc, nullptr, {10, 10, 100, 20}, 1);
    const FrameId sibling = Create(parent, 0, CtlTextProc, nullptr, {10, 50, 100, 20}, 2);
    // A child of the watched sibling, used to show that the mouse counts as inside when it is over
    // a descendant.
    const FrameId inner = Create(sibling, 0, CtlTextProc, nullptr, {0, 0, 10, 10}, 3);
    // Sends the change of frame under the mouse directly, without moving a mouse, and then
    // advances the content by a full second so that opacities are read at their final value.
    auto over = [&](FrameId now, FrameId before) {
        FrameMsgMouseOverChanged c = {now, before};
        IFrameBroadcast(FRAME_MSG_MOUSE_OVER_CHANGED, &c, nullptr);
        FrameContentUpdate(1.0f); // past every fade
    };
    over(inner, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f) << "no watched sibling: never fades";
    // The mouse leaves before the sibling is watched, so the next entry is a real change from
    // outside to inside.
    over(0, inner);
    // 2 is the id the sibling was given under their common parent, not its frame id, and it
    // travels as the pointer value.
    FrameSendMessage(shy, UICTLSHY_MSG_SET_WATCHED, (void *)(unsigned_ptr)2, nullptr);
    over(inner, 0);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), UICTLSHY_OPACITY) << "inside the sibling";
    over(sibling, inner);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), UICTLSHY_OPACITY) << "still inside";
    // The parent contains the sibling but is not inside it, so moving there counts as leaving.
    over(parent, sibling);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f) << "left";
    FrameDestroy(parent);
}

TEST_F(UiCtlScroll, DividerGeometry) {
    const float px = FrameGetPixelSize();
    // The insets leave room for a line one pixel thick: 3 + 4 + 1 = 8 pixels, the height measured
    // below. The vertical divider has 3 + 3 + 1 = 7. The ornate one has no insets, so its 12
    // pixels are all its own.
    CtlExpectRect(UiCtlDividerInsets(0, px), {0, 3 * px, 0, 4 * px});
    CtlExpectRect(UiCtlDividerInsets(UICTLDIVIDER_STYLE_VERTICAL, px), {3 * px, 0, 3 * px, 0});
    CtlExpectRect(UiCtlDividerInsets(UICTLDIVIDER_STYLE_ORNATE, px), {0, 0, 0, 0});
    struct Case {
        u32 styles;
        // Only the thickness is fixed; along its length a divider takes all the space offered, 200
        // across or 100 down.
        MathVec2 size; // measured for 200 x 100, insets included
    } cases[] = {
        {0, {200, 8 * px}},
        {UICTLDIVIDER_STYLE_ORNATE, {200, 12 * px}},
        {UICTLDIVIDER_STYLE_VERTICAL, {7 * px, 100}},
    };
    for (const Case &c : cases) {
        const FrameId d = Create(0, c.styles, UiCtlDividerProc, nullptr, {20, 20, 200, 20});
        MathVec2 size = {0, 0};
        FrameMeasure(&size, d, {200, 100});
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.styles;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.styles;
        Settle();
        EXPECT_EQ(LayerModels(d, 0), 1u) << c.styles;
        FrameDestroy(d);
    }
    // An inverted rectangle is a programming error.
    const FrameId d = Create(0, 0, UiCtlDividerProc, nullptr, {20, 20, 200, 20});
    // The second rectangle runs from 10,10 back to 0,0, so its ends are swapped. The procedure is
    // called directly with a handmade header, because an ordinary paint would not supply such a
    // rectangle.
    FrameMsgPaint paint = {1, 10, 10, {0, 0, 10, 10}, {10, 10, 0, 0}};
    FrameMsgHdr hdr = {d, FRAME_MSG_PAINT, nullptr, 0, 0, 0};
    EXPECT_DEATH(UiCtlDividerProc(hdr, &paint, nullptr), "MathRectIsValid");
    FrameDestroy(d);
}

} // namespace
} // namespace ui_skin
