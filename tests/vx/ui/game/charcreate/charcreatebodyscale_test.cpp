// The body scale: the slider starts at the context's height, sets it when
// moved and follows it when it changes elsewhere; on each animation tick
// it stands beside the head, the top of the creation model's screen extent
// the model frame reports, moving only when the head moved noticeably or
// the slider had faded, and fades out while the head is off screen.
#include <gtest/gtest.h>

#include "engine/controls/ctlslider.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/ui/game/charcreate/charcreatebodyscale.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uigame.h"

namespace charcreate_bodyscale_test {

float s_extent[2] = {0, 0};

// The model frame: answers the creation model's vertical screen extent.
int ModelFrame(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_PREGAME_MSG_CREATE_EXTENT && out) {
        ((float *)out)[0] = s_extent[0];
        ((float *)out)[1] = s_extent[1];
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class BodyScale : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        s_extent[0] = s_extent[1] = 0;
        m_model = FrameCreate(0, 0, 5, ModelFrame, nullptr, u"Model");
        m_context = CrContextCreate(m_model);
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
        CrContextOnProfessionConfirmed(m_context, 1);
        CrContextSetAppearance(m_context, CR_APPEARANCE_HEIGHT, (u32)-3);
        m_page = FrameCreate(0, 0, 1, CrBodyScaleProc, m_context, u"BodyScale");
    }
    void TearDown() override {
        FrameDestroy(m_page);
        CreationFixture::TearDown();
    }
    void AfterContext() override { FrameDestroy(m_model); }
    FrameId Slider() const { return FrameGetChild(m_page, CR_BODY_SCALE_CHILD_SLIDER); }
    i32 SliderValue() const {
        i32 value = 99;
        FrameSendMessage(Slider(), CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return value;
    }
    static MathVec2 Pos(FrameId frame) {
        MathVec2 pos = {}, size = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(frame, &pos, &size, &parent, &anchor);
        return pos;
    }
    // One animation tick with the model's extent from `lower` to `upper`,
    // then the fades run out.
    void Tick(float lower, float upper) {
        s_extent[0] = lower;
        s_extent[1] = upper;
        float elapsed = 0.05f;
        IFrameLayoutPass();
        IFrameSendMessage(IFrameFromId(m_page), FRAME_MSG_ANIMATE, &elapsed, nullptr);
        IFrameLayoutPass();
        FrameContentUpdate(1.0f);
    }

    FrameId m_model = 0, m_page = 0;
};

TEST_F(BodyScale, SliderAndHeightFollowEachOther) {
    EXPECT_EQ(SliderValue(), -3);
    const struct {
        u32 notifyId;
        i32 value;
    } moves[] = {{CTL_SLIDER_NOTIFY_CHANGE, 5}, {CTL_SLIDER_NOTIFY_RELEASE, CR_BODY_SCALE_MIN},
                 {CTL_SLIDER_NOTIFY_CHANGE, CR_BODY_SCALE_MAX}};
    for (const auto &m : moves) {
        SCOPED_TRACE(m.value);
        FrameNotifyParent(Slider(), m.notifyId, (unsigned_ptr)(u32)m.value, 0);
        EXPECT_EQ((i32)CrContextGetAppearance(m_context, CR_APPEARANCE_HEIGHT), m.value);
    }
    FrameNotifyParent(Slider(), CTL_SLIDER_NOTIFY_PRESS, 0, 0);
    EXPECT_EQ((i32)CrContextGetAppearance(m_context, CR_APPEARANCE_HEIGHT), CR_BODY_SCALE_MAX) << "a press sets nothing";
    CrContextSetAppearance(m_context, CR_APPEARANCE_HEIGHT, 2);
    EXPECT_EQ(SliderValue(), 2);
}

TEST_F(BodyScale, SliderStandsBesideTheHead) {
    const MathVec2 page = {1000, 800}, size = {20, 200};
    FrameSetRect(m_page, {0, 0}, page);
    FrameSetRect(Slider(), {0, 0}, size);
    const MathVec2 at = CrBodyScaleSliderPos({0.5f, 0.5f}, page, size);
    EXPECT_FLOAT_EQ(at.x, 750 + CR_BODY_SCALE_GAP);
    EXPECT_FLOAT_EQ(at.y, 600 - 100) << "frame positions run upward";

    // The model stands in the middle of the screen; its head is the top of
    // its extent, whichever order the two ends come in.
    const struct {
        float lower, upper;
        float placedY; // the head the slider stands beside (0: never placed)
        float opacity;
    } ticks[] = {
        {0, 0, 0, 0},              // not seen: stays hidden where it is
        {-0.3f, 0.5f, 0.5f, 1},    // seen: placed and faded in
        {-0.3f, 0.55f, 0.5f, 1},   // a small move: stays
        {0.3f, -0.3f, 0.3f, 1},    // a larger one: follows
        {0.2f, 1.5f, 0.3f, 0},     // off screen: fades out in place
        {-0.3f, 0.3f, 0.3f, 1},    // back where it was: faded, so placed and shown again
        {-0.95f, -0.9f, -0.9f, 1},
    };
    for (const auto &t : ticks) {
        SCOPED_TRACE(testing::Message() << t.lower << " .. " << t.upper);
        Tick(t.lower, t.upper);
        const MathVec2 expected = t.placedY == 0 ? MathVec2{0, 0} : CrBodyScaleSliderPos({0, t.placedY}, page, size);
        EXPECT_FLOAT_EQ(Pos(Slider()).x, expected.x);
        EXPECT_FLOAT_EQ(Pos(Slider()).y, expected.y);
        EXPECT_FLOAT_EQ(FrameGetOpacity(Slider()), t.opacity);
        EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(m_page, CR_BODY_SCALE_CHILD_MARKER)), t.opacity);
    }
}

// The head can be seen before the page has its size (the creation frame
// lays its pages out after their first tick): the slider goes beside the
// head again once the page is laid out, though the head stays where it was.
TEST_F(BodyScale, SliderFollowsThePageLaidOutAfterTheHeadWasSeen) {
    const MathVec2 size = {20, 200};
    FrameSetRect(Slider(), {0, 0}, size);
    Tick(-0.3f, 0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Slider()), 1);
    for (const MathVec2 page : {MathVec2{1000, 800}, MathVec2{800, 460}}) {
        SCOPED_TRACE(testing::Message() << page.x << " x " << page.y);
        FrameSetRect(m_page, {0, 0}, page);
        Tick(-0.3f, 0.5f);
        const MathVec2 expected = CrBodyScaleSliderPos({0, 0.5f}, page, size);
        EXPECT_FLOAT_EQ(Pos(Slider()).x, expected.x);
        EXPECT_FLOAT_EQ(Pos(Slider()).y, expected.y);
    }
}

} // namespace charcreate_bodyscale_test
