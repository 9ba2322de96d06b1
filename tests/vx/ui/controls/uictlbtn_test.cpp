// The button, panel and heading skins and the tip panel: the art each state
// picks, the insets and sizes they answer on real frames, and the tip
// button's hand-over to its inner button.
#include "vx/ui/controls/uictlbtn.h"

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framemodel.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/uiart.h"

namespace ui_skin {
namespace {

// Checks the button, panel, heading and tip skins in two ways: by calling the functions that pick
// art, images and insets directly, and by creating real frames and asking them. Frames are settled
// before their layers are counted, since LayerModels reports what has been drawn into a layer.
// Insets are listed as left, bottom, right, top. The tip button test adds a parent frame that
// records the notifications reaching it.
class UiCtlBtn : public UiSkinFixture {};

TEST_F(UiCtlBtn, BackgroundAndCheckImagesFollowTheState) {
    // Disabled wins over the other two states, so its two rows share their art. The compact art
    // ignores emphasis as well: 134708 when down and 134709 when up. Only the normal enabled
    // button has a picture for each of the four combinations.
    struct Case {
        bool enabled, down, emphasis;
        u32 normal, compact;
    } cases[] = {
        {false, false, false, 134703, 134707}, {false, true, true, 134703, 134707},
        {true, true, true, 195338, 134708},    {true, false, true, 134702, 134709},
        {true, true, false, 134704, 134708},   {true, false, false, 134705, 134709},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UiCtlBtnBackgroundArt(c.enabled, c.down, c.emphasis, false), c.normal);
        EXPECT_EQ(UiCtlBtnBackgroundArt(c.enabled, c.down, c.emphasis, true), c.compact);
    }
    // For an enabled box the image is 2 for checked plus 1 for pushed, so checked and pushed gives
    // 3. Disabled boxes break the pattern: 4 is the checked image and 5 the unchecked one, and a
    // push makes no difference to the checked row.
    struct Check {
        bool enabled, checked, pushed;
        u32 image;
    } checks[] = {
        {true, false, false, 0}, {true, false, true, 1}, {true, true, false, 2},
        {true, true, true, 3},   {false, true, true, 4}, {false, false, false, 5},
    };
    for (const Check &c : checks)
        EXPECT_EQ(UiCtlBtnCheckImage(c.enabled, c.checked, c.pushed), c.image);
}

TEST_F(UiCtlBtn, InsetsMoveWithThePressedArt) {
    const FrameId plain = Create(0, 0, UiCtlBtnProc, nullptr, {10, 10, 100, 30});
    const FrameId art = Create(0, UICTLBTN_STYLE_ART, UiCtlBtnProc, nullptr, {10, 60, 100, 30}, 2);
    const FrameId compact = Create(0, UICTLBTN_STYLE_ART, UiCtlBtnProc, nullptr, {10, 110, 100, 30}, 3);
    // Compact is a flag of the button class on this frame, not a frame style, so it is set after
    // creation and names the class procedure it belongs to.
    FrameSetClassFlags(compact, UiCtlBtnProc, UICTLBTN_CLASS_COMPACT, 0);
    CtlBtnSetText(plain, u"Plain");
    CtlBtnSetText(art, u"Art");
    Settle();
    // Without the art style: no art, no insets, still its caption.
    CtlExpectRect(Insets(plain), {0, 0, 0, 0});
    EXPECT_EQ(LayerModels(plain, 0), 0u);
    EXPECT_GE(LayerModels(plain, FRAME_LAYER_TEXT), 1u);
    EXPECT_EQ(LayerModels(art, 0), 1u);
    CtlExpectRect(Insets(art), {10, 11, 10, 9});
    CtlExpectRect(Insets(compact), {6, 5, 8, 6});
    // Pressed: the normal caption moves right and down, the compact one
    // only down.
    CtlSendValue71(art, 1);
    // Left goes from 10 to 11 and right from 10 to 9, bottom from 11 to 10 and top from 9 to 10.
    // Both sums stay at 20, so the caption shifts by one unit without its area changing size.
    CtlExpectRect(Insets(art), {11, 10, 9, 10});
    // Compact and pressed: bottom 5 becomes 4 and top 6 becomes 7, while left 6 and right 8 stay.
    CtlExpectRect(UiCtlBtnInsets(true, true), {6, 4, 8, 7});
    FrameDestroy(plain);
    FrameDestroy(art);
    FrameDestroy(compact);
}

TEST_F(UiCtlBtn, CheckBoxDrawsItsImageAndMinimumWidths) {
    const FrameId box = Create(0, CTLBTN_STYLE_CHECK, UiCtlBtnProc, nullptr, {10, 10, 120, 24});
    CtlBtnSetText(box, u"Sound");
    CtlSendValue71(box, 1);
    Settle();
    EXPECT_EQ(LayerModels(box, 4), 1u) << "the check image";
    // Zeroed first, so the sizes checked below can come only from the answer to the query.
    CtlBtnGlyph glyph = {0, 0, 0};
    FrameSendMessage(box, CTLBTN_MSG_QUERY_GLYPH, nullptr, &glyph);
    EXPECT_FLOAT_EQ(glyph.height, 18);
    EXPECT_FLOAT_EQ(glyph.width, 18);
    EXPECT_FLOAT_EQ(glyph.gap, 4);
    struct Case {
        // With both flags set the smaller minimum wins: 100 + 20 gives 120, not 140. The caption
        // "Ok" is short enough for the minimum to decide the width.
        u32 classFlags;
        float least;
    } cases[] = {{UICTLBTN_CLASS_MIN_100 | UICTLBTN_CLASS_MIN_120, 100}, {UICTLBTN_CLASS_MIN_120, 120}};
    for (const Case &c : cases) {
        const FrameId b = Create(0, UICTLBTN_STYLE_ART, UiCtlBtnProc, nullptr, {10, 60, 10, 10}, 2);
        FrameSetClassFlags(b, UiCtlBtnProc, c.classFlags, 0);
        CtlBtnSetText(b, u"Ok");
        Settle();
        MathVec2 size = {0, 0};
        // The frame's own 10 by 10 rectangle does not hold the answer down; the measurement works
        // from the 400 by 100 it is offered.
        FrameMeasure(&size, b, {400, 100});
        // The content at least that wide, plus the art's insets of 10 and 10.
        EXPECT_FLOAT_EQ(size.x, c.least + 20) << c.classFlags;
        // Destroyed within the loop because the next pass creates its button under the same id, 2.
        FrameDestroy(b);
    }
    FrameDestroy(box);
}

TEST_F(UiCtlBtn, PanelArtByClassFlagsInOrder) {
    // Each combined row sets two flags, and the one that decides the art shows their rank: overlay
    // before framed, framed before light, light before strong, strong before blue. No flag at all
    // gives the default art, 134698.
    struct Case {
        u32 flags;
        u32 fileId;
        bool insets;
        MathRect margins;
    } cases[] = {
        {0, 134698, true, {6, 4, 6, 4}},
        {UICTLPANEL_CLASS_FRAMED | UICTLPANEL_CLASS_LIGHT, 156340, true, {4, 9, 4, 10}},
        {UICTLPANEL_CLASS_LIGHT | UICTLPANEL_CLASS_STRONG, 134696, true, {6, 4, 6, 4}},
        {UICTLPANEL_CLASS_STRONG | UICTLPANEL_CLASS_BLUE, 134697, true, {6, 4, 6, 4}},
        {UICTLPANEL_CLASS_BLUE, 191395, true, {6, 4, 6, 4}},
        {UICTLPANEL_CLASS_OVERLAY | UICTLPANEL_CLASS_FRAMED, 144524, false, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const UiCtlPanelArt art = UiCtlPanelArtOf(c.flags);
        EXPECT_EQ(art.fileId, c.fileId) << c.flags;
        EXPECT_EQ(art.insets, c.insets) << c.flags;
        // On a real frame: the insets it answers, or the lower class's.
        const FrameId f = Create(0, 0, CtlTextProc, nullptr, {10, 10, 100, 40});
        FrameSubclass(f, UiCtlPanelProc, c.flags);
        // The overlay panel answers no insets of its own, so the zeros come from the text class
        // under it.
        CtlExpectRect(Insets(f), c.margins);
        FrameDestroy(f);
    }
    // The overlay panel paints into layer 9 only, the others into layer 0;
    // a tinted panel still draws.
    const FrameId overlay = Create(0, 0, CtlTextProc, nullptr, {10, 10, 100, 40});
    FrameSubclass(overlay, UiCtlPanelProc, UICTLPANEL_CLASS_OVERLAY);
    const FrameId tinted = Create(0, 0, CtlTextProc, nullptr, {10, 60, 100, 40}, 2);
    FrameSubclass(tinted, UiCtlPanelProc, UICTLPANEL_CLASS_TINTED);
    Settle();
    EXPECT_EQ(LayerModels(overlay, 9), 1u);
    EXPECT_EQ(LayerModels(tinted, 0), 1u);
    FrameDestroy(overlay);
    FrameDestroy(tinted);
}

TEST_F(UiCtlBtn, HeadingBulletAndExpandMetrics) {
    const FrameId heading = Create(0, 0, UiCtlHeadingProc, nullptr, {10, 10, 200, 30});
    const FrameId bullet = Create(0, 0, UiCtlBulletProc, nullptr, {10, 60, 10, 10}, 2);
    // Created with no styles, so the check style tested below is one the class gives itself.
    const FrameId expand = Create(0, 0, UiCtlBtnExpandProc, nullptr, {40, 60, 16, 16}, 3);
    CtlTextSetText(heading, u"Section");
    Settle();
    CtlExpectRect(Insets(heading), {12, 8, 12, 8});
    EXPECT_EQ(LayerModels(heading, 2), 1u) << "the heading art behind the text";
    CtlExpectRect(Insets(bullet), {0, 0, 2, 0});
    MathVec2 size = {0, 0};
    FrameMeasure(&size, bullet, {100, 100});
    EXPECT_FLOAT_EQ(size.x, 10 + 2) << "10 and the right inset";
    EXPECT_FLOAT_EQ(size.y, 10);
    // 99 is neither of the expected indexes, so a query that goes unanswered cannot pass.
    u32 index = 99;
    FrameSendMessage(bullet, CTLIMAGELIST_MSG_GET_INDEX, nullptr, &index);
    EXPECT_EQ(index, 0u);
    // The image order is the reverse of the value: a bullet set to 0 shows image 1, while a new
    // one is on and shows image 0.
    FrameSendMessage(bullet, UICTLBULLET_MSG_SET, (void *)(unsigned_ptr)0, nullptr);
    FrameSendMessage(bullet, CTLIMAGELIST_MSG_GET_INDEX, nullptr, &index);
    EXPECT_EQ(index, 1u) << "off";
    // The expand toggle is a check button of its own image only.
    EXPECT_NE(FrameTestStyles(expand, CTLBTN_STYLE_CHECK), 0u);
    CtlExpectRect(Insets(expand), {0, 0, 0, 0});
    EXPECT_EQ(LayerModels(expand, 4), 0u) << "no check mark";
    EXPECT_EQ(LayerModels(expand, 0), 1u);
    FrameDestroy(heading);
    FrameDestroy(bullet);
    FrameDestroy(expand);
}

// Records what the tip button's parent hears.
std::vector<u32> g_heard;
// Keeps only notifications from FRAME_NOTIFY_EX upwards, so the lower ones do not disturb the
// count in the test. Every message still goes on to the base procedure. The list is global because
// a frame procedure is a plain function with no test object to reach.
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId >= FRAME_NOTIFY_EX)
            g_heard.push_back(n.notifyId);
    }
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(UiCtlBtn, TipButtonHandsOverToItsButton) {
    g_heard.clear();
    const FrameId parent = Create(0, 0, ParentProc, nullptr, {0, 0, 400, 300});
    const std::u16string coded = TextEncodeId(5);
    const char16_t *caption = coded.c_str();
    const FrameId tip = Create(parent, 0, UiCtlTipBtnProc, caption, {20, 20, 120, 40});
    // The visible button is child 0 of the tip frame, created by the tip frame itself.
    const FrameId inner = FrameGetChild(tip, 0);
    ASSERT_NE(inner, 0u);
    EXPECT_TRUE(FrameHasClass(inner, UiCtlBtnProc));
    EXPECT_NE(FrameTestStyles(inner, 0x280), 0u);
    // Insets: the tip panel's less 2 on every side.
    CtlExpectRect(Insets(tip), {5, 7, 5, 7});
    // Messages from 70 go to the button; its click reaches the parent.
    FrameSendMessage(tip, CTLBTN_MSG_SET_TEXT, (void *)u"Go", nullptr);
    // Sent to the outer frame, the click passes to the inner button, whose notification then
    // climbs through the tip frame to the parent. Exactly one must arrive, so a tip frame that
    // also notified by itself would fail.
    FrameSendMessage(tip, CTLBTN_MSG_CLICK, nullptr, nullptr);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0], (u32)CTLBTN_NOTIFY_CLICKED);
    // The enabled state of the outer frame has to reach the inner button in both directions, not
    // just when disabling.
    FrameEnable(tip, 0);
    EXPECT_FALSE(FrameIsEnabled(inner));
    FrameEnable(tip, 1);
    EXPECT_TRUE(FrameIsEnabled(inner));
    FrameDestroy(parent);
}

TEST_F(UiCtlBtn, TipPanelColourAndCloseBox) {
    const FrameId plain = Create(0, 0, CtlDefProc, nullptr, {10, 10, 100, 60});
    FrameSubclass(plain, UiCtlTipProc, 0);
    const FrameId closable = Create(0, 0, CtlDefProc, nullptr, {150, 10, 100, 60}, 2);
    FrameSubclass(closable, UiCtlTipProc, UICTLTIP_CLASS_CLOSE);
    // Only this panel gets a colour, so the quad in layer 0 must appear here and be absent from
    // the plain one.
    FrameSendMessage(closable, UICTL_MSG_SET_COLOR, (void *)(unsigned_ptr)0x80406080u, nullptr);
    Settle();
    // Transparent: the plain art and no colour quad.
    EXPECT_EQ(LayerModels(plain, 0), 0u);
    EXPECT_EQ(LayerModels(plain, 1), 1u);
    EXPECT_EQ(IFrameArtFind(UiArtName(UICTLTIP_FILE_COLORED)) != nullptr, true);
    EXPECT_EQ(LayerModels(closable, 0), 1u) << "the colour quad";
    EXPECT_EQ(LayerModels(closable, 2), 1u) << "the close box";
    CtlExpectRect(Insets(plain), {7, 9, 7, 9});
    // The close box raises the top inset from 9 to 20, leaving 11 more units above the content;
    // the other three sides are unchanged.
    CtlExpectRect(Insets(closable), {7, 9, 7, 20});
    // In these rows the first value at 0 gives the resting image even when the second is set; the
    // first alone gives 1, and both at the same value give 2.
    EXPECT_EQ(UiCtlCloseImage(0, 2), 0u);
    EXPECT_EQ(UiCtlCloseImage(2, 2), 2u);
    EXPECT_EQ(UiCtlCloseImage(2, 0), 1u);
    FrameDestroy(plain);
    FrameDestroy(closable);
}

} // namespace
} // namespace ui_skin
